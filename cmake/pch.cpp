// The one unit of kwa_pch, the target that builds the shared precompiled
// header (cmake/pch.h, put in front of this file by the build).
