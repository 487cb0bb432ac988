// Compiles the precompiled header that the widget tests share (see tests/CMakeLists.txt).
