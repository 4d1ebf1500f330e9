// Nothing of its own: the DLL is its export table (older_engine.def).
