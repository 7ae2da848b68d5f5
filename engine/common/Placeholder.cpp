// Temporary: gives engine_core one source until the engine's own units arrive; delete it then.
