#include "updater/verify/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>

#include "support/base64.h"
#include "updater/verify/base64.h"

namespace brindal::updater {
namespace {

using brindal::testing::to_base64;

std::string bytes_of(const unsigned char* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

// A key pair and the minisign files it makes, built with libsodium directly.
struct Signer {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
    std::string key_id;

    explicit Signer(std::string id) : key_id(std::move(id)) {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk.data(), sk.data());
    }

    std::string sign_raw(std::string_view message) const {
        std::array<unsigned char, crypto_sign_BYTES> sig{};
        crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), sk.data());
        return bytes_of(sig.data(), sig.size());
    }

    std::string pubkey_file() const {
        return "untrusted comment: minisign public key\n" +
               to_base64("Ed" + key_id + bytes_of(pk.data(), pk.size())) + "\n";
    }

    std::string signature_file(std::string_view data, std::string_view algorithm = "ED",
                               std::string trusted = "timestamp:1714566600\tfile:brindal.deb",
                               std::string_view eol = "\n") const {
        std::string message(data);
        if (algorithm == "ED") {
            std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
            crypto_generichash(digest.data(), digest.size(),
                               reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
            message = bytes_of(digest.data(), digest.size());
        }
        std::string sig = sign_raw(message);
        std::string global = sign_raw(sig + trusted);
        std::string e(eol);
        return "untrusted comment: signature from minisign secret key" + e +
               to_base64(std::string(algorithm) + key_id + sig) + e + "trusted comment: " + trusted + e +
               to_base64(global) + e;
    }
};

const std::string kData = "the update file\n";

TEST(Minisign, AcceptsPrehashedAndLegacySignatures) {
    Signer signer("KEYID_01");
    const std::string pub = to_base64(signer.pubkey_file());
    for (std::string_view algorithm : {"ED", "Ed"}) {
        auto ok = verify_minisign(kData, to_base64(signer.signature_file(kData, algorithm)), pub);
        EXPECT_TRUE(ok.ok()) << algorithm << ": " << ok.error();
    }
    auto crlf = verify_minisign(kData, to_base64(signer.signature_file(kData, "ED", "c", "\r\n")), pub);
    EXPECT_TRUE(crlf.ok()) << crlf.error();
    auto empty = verify_minisign("", to_base64(signer.signature_file("")), pub);
    EXPECT_TRUE(empty.ok()) << empty.error();
}

TEST(Minisign, RefusesWhatDoesNotVerify) {
    Signer signer("KEYID_01");
    Signer other("KEYID_02");
    Signer same_id_other_key("KEYID_01");
    const std::string pub = to_base64(signer.pubkey_file());
    const std::string good = signer.signature_file(kData);

    auto swap_line = [&](std::string file, size_t line, const std::string& replacement) {
        size_t start = 0;
        for (size_t i = 0; i < line; ++i) start = file.find('\n', start) + 1;
        return file.replace(start, file.find('\n', start) - start, replacement);
    };
    auto line_of = [](const std::string& file, size_t line) {
        size_t start = 0;
        for (size_t i = 0; i < line; ++i) start = file.find('\n', start) + 1;
        return file.substr(start, file.find('\n', start) - start);
    };
    // The algorithm flag decides what was signed: a legacy signature relabelled
    // as prehashed (and the reverse) must not verify.
    auto relabel = [&](const std::string& file, const std::string& algorithm) {
        std::string raw = decode_base64(line_of(file, 1)).value();
        return swap_line(file, 1, to_base64(algorithm + raw.substr(2)));
    };

    struct Case {
        std::string name;
        std::string data;
        std::string signature_base64;
        std::string error;  // empty: any text
    };
    const Case cases[] = {
        {"other data", kData + "x", to_base64(good), std::string(kVerificationFailedText)},
        {"other key", kData, to_base64(other.signature_file(kData)), std::string(kDifferentKeyText)},
        {"same key id, other key", kData, to_base64(same_id_other_key.signature_file(kData)),
         std::string(kVerificationFailedText)},
        {"unknown algorithm", kData, to_base64(signer.signature_file(kData, "EX")),
         std::string(kUnexpectedAlgorithmText)},
        {"changed trusted comment", kData, to_base64(swap_line(good, 2, "trusted comment: timestamp:0")), ""},
        {"no trusted comment prefix", kData, to_base64(swap_line(good, 2, "timestamp:0")), ""},
        {"truncated file", kData, to_base64(good.substr(0, good.size() / 2)), ""},
        {"truncated base64", kData, to_base64(good).substr(0, 101), "Invalid input length"},
        {"padding in the middle", kData, "QQ==" + to_base64(good), "Invalid padding"},
        {"legacy relabelled as prehashed", kData,
         to_base64(relabel(signer.signature_file(kData, "Ed"), "ED")), std::string(kVerificationFailedText)},
        {"prehashed relabelled as legacy", kData, to_base64(relabel(good, "Ed")),
         std::string(kVerificationFailedText)},
        {"not base64", kData, "!!!!", ""},
        {"empty", kData, "", ""},
        {"short signature line", kData, to_base64(swap_line(good, 1, to_base64("EDKEYID_01abc"))), ""},
    };
    for (const Case& c : cases) {
        auto result = verify_minisign(c.data, c.signature_base64, pub);
        ASSERT_FALSE(result.ok()) << c.name;
        if (c.error.empty()) {
            EXPECT_FALSE(result.error().empty()) << c.name;
        } else {
            EXPECT_EQ(result.error(), c.error) << c.name;
        }
    }
}

TEST(Minisign, RefusesMalformedPublicKeys) {
    Signer signer("KEYID_01");
    const std::string sig = to_base64(signer.signature_file(kData));
    for (const std::string& pub :
         {std::string(""), to_base64("untrusted comment: only a comment\n"),
          to_base64("c\n" + to_base64("Ed12345678")),
          to_base64("c\n" + to_base64("Xx" + signer.key_id + bytes_of(signer.pk.data(), 32))),
          to_base64(signer.pubkey_file()) + "\n",
          std::string("@") + to_base64(signer.pubkey_file()).substr(1)}) {
        EXPECT_FALSE(verify_minisign(kData, sig, pub).ok()) << pub;
    }
}

TEST(Base64, StrictStandardDecoding) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;
        std::string error;
    };
    const Case cases[] = {
        {"", "", ""},
        {"Zm9v", "foo", ""},
        {"Zm8=", "fo", ""},
        {"Zg==", "f", ""},
        {"+/+/", "\xfb\xff\xbf", ""},
        {"Zg=", std::nullopt, "Invalid input length"},
        {"Zm9vYg", std::nullopt, "Invalid input length"},
        {"Zm9v\n", std::nullopt, "Invalid input length"},
        {"Z===", std::nullopt, "Invalid padding"},
        {"Zg==Zg==", std::nullopt, "Invalid padding"},
        {"=Zm9", std::nullopt, "Invalid padding"},
        {"Zh==", std::nullopt, "Invalid last symbol 'h', offset 1."},
        {"Zm9=", std::nullopt, "Invalid last symbol '9', offset 2."},
        {"Zm-v", std::nullopt, "Invalid symbol '-', offset 2."},
        {"Zm v", std::nullopt, "Invalid symbol 0x20, offset 2."},
    };
    for (const Case& c : cases) {
        auto decoded = decode_base64(c.text);
        if (c.bytes) {
            ASSERT_TRUE(decoded.ok()) << c.text << ": " << decoded.error();
            EXPECT_EQ(decoded.value(), *c.bytes);
        } else {
            ASSERT_FALSE(decoded.ok()) << c.text;
            EXPECT_EQ(decoded.error(), c.error) << c.text;
        }
    }
}

}  // namespace
}  // namespace brindal::updater
