// The viewer's own window procedures in front of the grid's and the table
// list's. Each routes a control's messages to the parts of the viewer that
// take them (keys, the row selection, column sizing, dark painting) and
// hands the rest to the control.
//
// One procedure per control, set in place of the control's own, rather than
// one subclass per part: a chain of subclasses looks itself up again at every
// link, which under Wine is a call to its server. With four links each
// message to the grid cost 0.17 ms, some fifty times the message itself.
#pragma once

struct ViewerInstance;

void InstallControlProcedures(ViewerInstance& viewer);
// Puts the controls' own procedures back: before the module's code goes.
void RemoveControlProcedures(ViewerInstance& viewer);
