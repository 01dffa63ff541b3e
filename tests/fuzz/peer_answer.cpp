#include "fuzz.h"
#include "zelvan_client/helpers/db/columns.h"
#include "zelvan_client/os_clients/rest.h"
#include "zelvan_client/os_clients/server.h"
#include "zelvan_client/os_clients/token.h"
#include "zelvan_monitor/core/zabbix_rpc_client.h"

using namespace zelvan_client;
namespace json = toolkit::json;

void fuzz(std::string_view input) {
    static const Config conf({}, "KEY: kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk=");
    static const EncryptedText column(conf["KEY"]);
    const toolkit::http::Response response{.body = std::string(input)};

    rest::describe("Nova", response);
    toolkit::parse_date_time(input);
    may_refuse<DecryptionError>([&] { column.decrypt(input); });
    may_refuse<KSUnavailable>([&] { Identity::parse(input, "RegionOne").is_admin(); });
    may_refuse<ClientException>(
        [&] { get_server_ip(Server::parse(rest::read_json("Nova", response))); });
    may_refuse<zelvan_monitor::ZabbixAPIException>([&] {
        const auto result = zelvan_monitor::read_zabbix_answer(input);
        require(json::parse_ordered(json::dump(result)) == result,
                "a result is passed on unchanged");
    });
    require(json::parse(json::dump(input)).is_string(), "any bytes can be quoted in an answer");
}
