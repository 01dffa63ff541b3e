#include "support.h"
#include "toolkit/utf8.h"
#include "zelvan_client/helpers/db/columns.h"

namespace zelvan_client {
namespace {

namespace utf8 = toolkit::utf8;

struct EncryptedColumns : testing::Test {
    const std::string options =
        "{KEY: " + generate_encryption_key() + ", SHORT: abc=, OTHER: " + repeated("-_", 22) + "}";
    const Config conf{{}, options};
    const EncryptedString type{conf["KEY"], 255};
};

TEST_F(EncryptedColumns, AnyPasswordOf128CharactersFitsAndComesBack) {
    for (const auto* letter : {"a", "é", "€", "\U0010FFFF"}) {
        for (std::size_t length = 0; length <= 128; ++length) {
            const auto stored = type.encrypt(repeated(letter, length));
            EXPECT_LE(utf8::length(stored), 255);
            EXPECT_EQ(type.decrypt(stored), repeated(letter, length));
        }
    }
    EXPECT_NE(type.encrypt("same"), type.encrypt("same"));
}

TEST_F(EncryptedColumns, EveryChangeAndAWrongKeyAreNoticed) {
    for (const auto& plain : {std::string("secret"), repeated("😀", 127)}) {
        const auto stored = type.encrypt(plain);
        const auto characters = utf8::decode(stored).value();
        for (std::size_t at = 0; at < characters.size(); ++at) {
            auto changed = characters;
            changed[at] ^= 1;
            EXPECT_THROW(type.decrypt(utf8::encode(changed).value()), DecryptionError);
            EXPECT_THROW(type.decrypt(utf8::prefix(stored, at)), DecryptionError);
        }
        EXPECT_THAT(
            message_of<DecryptionError>([&] { EncryptedText(conf["OTHER"]).decrypt(stored); }),
            testing::HasSubstr("OTHER is not the key"));
    }
    EXPECT_THROW(EncryptedText{conf["SHORT"]}, ConfigError);
}

}  // namespace
}  // namespace zelvan_client
