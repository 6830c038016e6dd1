// What the fuzz targets share: a scratch directory of their own for the files a target reads and
// writes, silenced console output (the tool prints for every input), and a run of the targets
// over files without libFuzzer, so that kept inputs replay in the ordinary test suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The scratch directory, made on first use and removed at exit.
const std::string& fuzz_scratch();

// Writes bytes to a file of the scratch directory; its host path.
std::string fuzz_put_file(const char* name, const std::uint8_t* data, std::size_t size);

// Removes everything below a directory of the scratch directory, keeping the directory.
void fuzz_empty_directory(const std::string& path);

// The tool's standard output and standard error go nowhere; sanitizer and fuzzer reports, which
// write to the descriptors directly, still come through.
void fuzz_silence_console();

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
