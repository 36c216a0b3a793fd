// The one unit of kwa_test_pch, the target that builds the test programs'
// precompiled header (cmake/test_pch.h, put in front of this file by the
// build).
