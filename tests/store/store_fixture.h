// What the store's tests share: a file's bytes, the check of the error a call fails with, and the
// records they store.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "store/store.h"

namespace ddc::store::fixture {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `call`, which must fail with StoreError whose message holds `part` (and never `never`).
inline void expect_store_error(const std::function<void()>& call, const std::string& part, const std::string& never = "") {
    try {
        call();
        ADD_FAILURE() << "no StoreError (expected one with '" << part << "')";
    } catch (const StoreError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(part), std::string::npos) << text;
        if (!never.empty()) {
            EXPECT_EQ(text.find(never), std::string::npos) << text;
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a StoreError: " << e.what();
    }
}

inline DeviceIdentity probe(uint32_t device_id, const std::string& tag, uint16_t type = 0xe1a4) {
    char id[16];
    std::snprintf(id, sizeof id, "%04x%06x", type, device_id);
    return {id, 0x6a, type, device_id, 1, tag};
}

inline UploadRecord upload_of(int64_t device, const std::string& text, bool complete = true) {
    UploadRecord u;
    u.device = device;
    u.data_set = text;
    u.complete = complete;
    u.figures = {192, 4321, 171.123456789012345};
    return u;
}

}  // namespace ddc::store::fixture
