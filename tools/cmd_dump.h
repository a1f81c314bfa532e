#pragma once

#include <string>

#include "tools/cli.h"
#include "tools/host_session.h"

namespace ddc::tool {

Runner define_dump(CLI::App& app, const GlobalOptions& g);
// The whole dump document for a host that has been init()-ed and given its values.
Json dump_document(runtime::ReferenceHost& host);
// Its "module" object: the identity answers of KernelInformation.
Json dump_document_module(runtime::ReferenceHost& host);

// One computed item as the dump writes it (also `ddtool show --json`).
Json type_json(host::VarType& t);
Json variable_json(host::Variable& v);
Json command_json(host::Command& c);
Json collection_json(host::ItemCollection& c);
Json menu_json(host::Menu& m);
Json array_json(host::ItemArray& a);
Json method_json(runtime::ReferenceHost& host, const std::string& name);
Json unit_relation_json(host::UnitRelation& r);
Json refresh_relation_json(host::RefreshRelation& r);

}  // namespace ddc::tool
