// A fresh, empty folder under the system's temporary folder, removed with everything in it when the
// object goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace ddc::test {

class TempDir {
public:
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "ddc-test-XXXXXX").string();
        if (::mkdtemp(t.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder: " + t);
        text_ = t;
        dir = t;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return text_; }

    std::filesystem::path dir;

private:
    std::string text_;
};

}  // namespace ddc::test
