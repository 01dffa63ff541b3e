#include "support.h"
#include "zelvan_client/api/token_cache.h"
#include "zelvan_client/os_clients/exceptions.h"
#include "zelvan_client/os_clients/server.h"

namespace zelvan_client {
namespace {

using namespace std::chrono_literals;

const toolkit::DateTime NOW;

auto expiring_after(std::chrono::seconds lifetime) {
    return std::make_shared<Identity>(Identity{.expires_at = NOW + lifetime});
}

TEST(TokenCache, HonoursFiveMinutesAndTheExpiry) {
    TokenCache cache(10);
    cache.store("long", expiring_after(1h), NOW);
    cache.store("short", expiring_after(10s), NOW);
    EXPECT_TRUE(cache.find("long", NOW + 299s));
    EXPECT_FALSE(cache.find("long", NOW + 300s));
    EXPECT_TRUE(cache.find("short", NOW + 9s));
    EXPECT_FALSE(cache.find("short", NOW + 10s));
}

TEST(TokenCache, DropsTheOldestWhenFull) {
    TokenCache cache(2);
    for (const auto* token : {"a", "b", "a", "c"}) cache.store(token, expiring_after(1h), NOW);
    EXPECT_TRUE(cache.find("a", NOW) && cache.find("c", NOW));
    EXPECT_FALSE(cache.find("b", NOW));
}

TEST(Identity, PrefersTheInternalEndpointOfItsRegion) {
    constexpr auto BODY =
        R"({"token": {"user": {"id": "u"}, "expires_at": "2030-01-01T00:00:00.000000Z",
        "catalog": [{"type": "compute", "endpoints": [
            {"interface": "internal", "region_id": "far", "url": "http://far"},
            {"interface": "public", "region_id": "near", "url": "http://public"},
            {"interface": "internal", "region_id": "near", "url": "http://internal/"}]}]}})";
    EXPECT_EQ(Identity::parse(BODY, "near").endpoint("compute"), "http://internal");
    EXPECT_THROW(Identity::parse(BODY, "other").endpoint("compute"), EndpointNotFound);
    EXPECT_THROW(Identity::parse(R"({"token": {}})", ""), KSUnavailable);
}

TEST(ServerIp, PrefersFloatingThenFixedIpv4) {
    Server server{.addresses = {{"fd00::1", false, true},
                                {"10.0.0.1", true, false},
                                {"192.0.2.1", true, true}}};
    for (const auto* best : {"192.0.2.1", "10.0.0.1", "fd00::1"}) {
        EXPECT_EQ(get_server_ip(server), best);
        server.addresses.pop_back();
    }
    EXPECT_EQ(get_server_ip(server), std::nullopt);
}

TEST(ServerRecord, AMissingProjectFailsOnlyItsRead) {
    const auto parse = [](const char* text) { return Server::parse(toolkit::json::parse(text)); };
    EXPECT_EQ(parse(R"({"id": "s", "name": "n", "tenant_id": "p"})").project_id(), "p");
    for (const auto* text :
         {R"({"id": "s", "name": "n"})", R"({"id": "s", "name": "n", "tenant_id": null})"}) {
        const auto server = parse(text);
        EXPECT_EQ(server.id + server.name, "sn");
        EXPECT_EQ(message_of<ClientException>([&] { server.project_id(); }),
                  "Nova's record of the server has no tenant_id.");
    }
    for (const auto* text : {R"({"id": "s", "name": "n", "tenant_id": 5})", R"({"id": "s"})"}) {
        EXPECT_EQ(message_of<ClientException>([&] { parse(text); }),
                  "Nova's answer does not describe a server.")
            << text;
    }
}

}  // namespace
}  // namespace zelvan_client
