// The engines' constructors, for Store::open.
#pragma once

#include "store/store.h"

namespace ddc::store::detail {

// `path`: the database file (created when missing).
std::unique_ptr<Store> open_sqlite(const std::string& path, const StoreOptions& options);
// `url`: a postgresql:// or postgres:// connection string.
std::unique_ptr<Store> open_postgres(const std::string& url, const StoreOptions& options);

// The connection string without its password (the user name and the rest are kept).
std::string without_password(const std::string& url);

}  // namespace ddc::store::detail
