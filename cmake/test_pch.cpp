// Carries the precompiled headers shared by the test programs.
