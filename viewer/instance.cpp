/*
 * Storage for the shared module handle, null until it is assigned.
 */
#include "viewer/instance.h"

HINSTANCE moduleInstance;
