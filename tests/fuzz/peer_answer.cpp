#include <optional>
#include <tuple>
#include <variant>

#include "fuzz.h"
#include "zelvan_client/helpers/db/columns.h"
#include "zelvan_client/os_clients/nova_client.h"
#include "zelvan_client/os_clients/rest.h"
#include "zelvan_client/os_clients/server.h"
#include "zelvan_client/os_clients/token.h"
#include "zelvan_monitor/core/zabbix_rpc_client.h"

using namespace zelvan_client;
namespace json = toolkit::json;

namespace {

/// What the API takes from a server's record: its id, name, tenant and address, or the refusal.
using Reading = std::variant<
    std::tuple<std::string, std::string, std::optional<std::string>, std::optional<std::string>>,
    std::string>;

Reading read_server(const toolkit::Json& record) {
    try {
        const auto server = Server::parse(record);
        return std::tuple(server.id, server.name, server.tenant_id, get_server_ip(server));
    } catch (const ClientException& error) {
        return std::string(error.what());
    }
}

/// The API builds only part of Nova's answer, and must make of it what a whole read makes: an
/// answer that a whole read takes is never refused for what the part costs.
void reads_a_server_as_a_whole_read_does(const toolkit::http::Response& response) {
    toolkit::Json whole;
    try {
        whole = json::member(rest::read_json("Nova", response), "server");
    } catch (const ClientException&) {
        return;
    }
    toolkit::Json kept;
    try {
        kept = read_server_record(response);
    } catch (const ClientException&) {
        require(false, "the API reads whatever answer a whole read takes");
    }
    require(read_server(kept) == read_server(whole), "the API reads a server as a whole read does");
}

}  // namespace

void fuzz(std::string_view input) {
    static const Config conf({}, "KEY: kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk=");
    static const EncryptedText column(conf["KEY"]);
    const toolkit::http::Response response{.body = std::string(input)};

    rest::describe("Nova", response);
    toolkit::parse_date_time(input);
    may_refuse<DecryptionError>([&] { column.decrypt(input); });
    may_refuse<KSUnavailable>([&] { Identity::parse(input, "RegionOne").is_admin(); });
    reads_a_server_as_a_whole_read_does(response);
    may_refuse<zelvan_monitor::ZabbixAPIException>([&] {
        const auto result = zelvan_monitor::read_zabbix_answer(input);
        require(json::parse_ordered(json::dump(result)) == result,
                "a result is passed on unchanged");
    });
    require(json::parse(json::dump(input)).is_string(), "any bytes can be quoted in an answer");
}
