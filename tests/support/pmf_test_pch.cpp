// The owner of the test programs' precompiled header (tests/support/CMakeLists.txt).
