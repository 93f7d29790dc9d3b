#pragma once

// Where the trees and the programs a test starts are. Each test program
// defines the ones it uses in a small file made when the build is configured
// (veltra_test_paths in tests/CMakeLists.txt).
namespace testpaths
{
    extern const char* const sourceFolder;   // the project's sources
    extern const char* const buildFolder;    // the build tree
    extern const char* const resultsFolder;  // screenshots and logs the tests leave
    extern const char* const app;            // the program
    extern const char* const listDevices;    // veltra_e2e_list_devices
    extern const char* const recordChild;    // veltra_record_child
    extern const char* const slowFsScript;   // support/slowfs.py
    extern const char* const pageDriver;     // remote/page_driver.py
}
