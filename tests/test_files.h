// Temporary directories with files in them, for the tests of every platform.
// Names and paths are UTF-8.
#pragma once

#include <filesystem>
#include <string>

// A fresh directory under the system's temporary directory (or under the
// directory parent, UTF-8), removed with all it holds when the object goes.
struct temp_dir {
    std::string path;
    temp_dir();
    explicit temp_dir(const std::string& parent);
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
};

// Makes dir the working directory for as long as the object lives.
struct working_dir {
    std::filesystem::path saved;
    explicit working_dir(const std::string& dir);
    ~working_dir();
    working_dir(const working_dir&) = delete;
    working_dir& operator=(const working_dir&) = delete;
};

// Creates or replaces dir/name holding exactly bytes.
void write_file(const std::string& dir, const std::string& name, const std::string& bytes);
