// Fernet tokens against the published test vectors, plus tampering and key checks.
#include <QDateTime>
#include <QtTest>

#include "utils/fernet.h"
#include "utils/json.h"

namespace {

// Ends the whole run through qFatal when the file cannot be read or is not a JSON array, so
// callers loop over the result without checking it.
Json load_vectors(const QString& name) {
    Json data;
    const QString path = QStringLiteral(ORVELLA_TEST_DATA_DIR "/fernet/") + name;
    if (!json_io::read_file(path, &data) || !data.is_array()) qFatal("cannot read %s", qPrintable(path));
    return data;
}

std::uint64_t seconds_of(const Json& iso) {
    const QDateTime t = QDateTime::fromString(QString::fromStdString(iso.get<std::string>()), Qt::ISODate);
    return static_cast<std::uint64_t>(t.toSecsSinceEpoch());
}

}  // namespace

class TestFernet : public QObject {
    Q_OBJECT

private slots:
    // A token depends on key, time, IV and plaintext; encrypt_at takes the time and IV from the
    // vector, so the complete token can be compared. The emptiness check stops an empty vector
    // file from passing through a loop that never runs.
    void generateVectors() {
        const Json vectors = load_vectors("generate.json");
        QVERIFY(!vectors.empty());
        for (const Json& v : vectors) {
            Fernet::Iv iv{};
            for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<unsigned char>(v["iv"][i].get<int>());
            const Fernet f(v["secret"].get<std::string>());
            QVERIFY(f.valid());
            QCOMPARE(f.encrypt_at(v["src"].get<std::string>(), seconds_of(v["now"]), iv),
                     v["token"].get<std::string>());
        }
    }

    // Only the token and the secret reach decrypt, so the age of these tokens plays no part in the
    // result.
    void verifyVectors() {
        const Json vectors = load_vectors("verify.json");
        QVERIFY(!vectors.empty());
        for (const Json& v : vectors) {
            const auto plain = Fernet(v["secret"].get<std::string>()).decrypt(v["token"].get<std::string>());
            QVERIFY(plain.has_value());
            QCOMPARE(*plain, v["src"].get<std::string>());
        }
    }

    void invalidVectors_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<bool>("validWithoutAgeLimit");
        for (const Json& v : load_vectors("invalid.json")) {
            // rfind with position 0 can match only at the start, so the first test below is a
            // prefix check, while "expired TTL" must match in full.
            const std::string desc = v["desc"].get<std::string>();
            // Their only fault is time, and passwords are decrypted without an age limit.
            const bool time_only = desc.rfind("far-future TS", 0) == 0 || desc == "expired TTL";
            QTest::newRow(desc.c_str()) << QString::fromStdString(v["token"].get<std::string>())
                                        << QString::fromStdString(v["secret"].get<std::string>()) << time_only;
        }
    }
    void invalidVectors() {
        QFETCH(QString, token);
        QFETCH(QString, secret);
        QFETCH(bool, validWithoutAgeLimit);
        const auto plain = Fernet(secret.toStdString()).decrypt(token.toStdString());
        QCOMPARE(plain.has_value(), validWithoutAgeLimit);
    }

    // Pins the split that invalidVectors_data derives from the descriptions: of 8 vectors 6 must
    // fail, which leaves 2 that decrypt. A changed vector file shows up here even if each row
    // still agrees with its flag.
    void invalidVectorsCount() {
        const Json vectors = load_vectors("invalid.json");
        int failing = 0;
        for (const Json& v : vectors)
            if (!Fernet(v["secret"].get<std::string>()).decrypt(v["token"].get<std::string>())) ++failing;
        QCOMPARE(int(vectors.size()), 8);
        QCOMPARE(failing, 6);
    }

    void roundTrip_data() {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("ascii") << QByteArray("739204");
        QTest::newRow("turkish") << QString::fromUtf8("Şifre ğüşiöç İ").toUtf8();
        // Exactly 16 bytes is the padding edge case: AES-CBC padding adds a full extra block,
        // giving 32 bytes of ciphertext.
        QTest::newRow("one block") << QByteArray(16, 'x');
        // The explicit length is needed because the first byte is zero, which would otherwise end
        // the literal and leave an empty array.
        QTest::newRow("binary") << QByteArray("\x00\x01\xff\x80", 4);
        QTest::newRow("long") << QByteArray(1000, 'z');
    }
    void roundTrip() {
        QFETCH(QByteArray, plain);
        const std::string key = Fernet::generate_key();
        const Fernet f(key);
        const std::string token = f.encrypt(plain.toStdString());
        QVERIFY(!token.empty());
        const auto back = f.decrypt(token);
        QVERIFY(back.has_value());
        QCOMPARE(QByteArray::fromStdString(*back), plain);
        // Another key does not open it.
        QVERIFY(!Fernet(Fernet::generate_key()).decrypt(token).has_value());
        // Two encryptions differ (random IV).
        QVERIFY(f.encrypt(plain.toStdString()) != token);
    }

    // Works on the decoded bytes, so each altered token is still well-formed base64 and must be
    // refused by a later check. The 11-byte text gives 73 bytes: version 1, time 8, IV 16,
    // ciphertext 16, HMAC 32.
    void everyTamperedByteFails() {
        const Fernet f(Fernet::generate_key());
        const std::string token = f.encrypt("secret text");
        std::string raw = *fernet_base64::decode(token);
        for (size_t i = 0; i < raw.size(); ++i) {
            std::string bad = raw;
            bad[i] = static_cast<char>(bad[i] ^ 0x01);
            QVERIFY2(!f.decrypt(fernet_base64::encode(bad)).has_value(), qPrintable(QString::number(i)));
        }
        // Without its last byte the token has 72 bytes, which encode to 96 characters without
        // padding, so the text itself is valid base64. Appending "A" further down instead breaks
        // the multiple-of-four length.
        QVERIFY(!f.decrypt(fernet_base64::encode(raw.substr(0, raw.size() - 1))).has_value());
        QVERIFY(!f.decrypt("").has_value());
        QVERIFY(!f.decrypt(token + "A").has_value());
    }

    void keys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("valid");
        // A key is 32 bytes, written as 44 characters with one pad. The "31 bytes" row also has 44
        // characters but two pads, so checking the text length alone would accept it. Both base64
        // alphabets are accepted.
        QTest::newRow("published") << "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=" << true;
        QTest::newRow("standard alphabet") << "cw/0x689RpI+jtRR7oE8h/eQsKImvJapLeSbXpwF4e4=" << true;
        QTest::newRow("31 bytes") << "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4Q==" << false;
        QTest::newRow("no padding") << "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4" << false;
        QTest::newRow("bad character") << "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e!=" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("text") << "this is not a key at all, not at all!!!!" << false;
    }
    void keys() {
        QFETCH(QString, key);
        QFETCH(bool, valid);
        QCOMPARE(Fernet::is_valid_key(key.toStdString()), valid);
        const Fernet f(key.toStdString());
        QCOMPARE(f.valid(), valid);
        // A bad key does not throw: encrypt reports it with an empty string and decrypt with an
        // empty optional.
        if (!valid) {
            QVERIFY(f.encrypt("x").empty());
            QVERIFY(!f.decrypt("gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_"
                               "5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4IwqDA==")
                         .has_value());
        }
    }

    void generatedKeyShape() {
        const std::string key = Fernet::generate_key();
        QCOMPARE(int(key.size()), 44);
        QVERIFY(Fernet::is_valid_key(key));
        QVERIFY(key.find_first_of("+/\n") == std::string::npos);
        QVERIFY(Fernet::generate_key() != key);
    }

    void base64_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("1") << QByteArray("f") << "Zg==";
        QTest::newRow("2") << QByteArray("fo") << "Zm8=";
        QTest::newRow("3") << QByteArray("foo") << "Zm9v";
        // Six-bit groups of these bytes are 62, 63, 62, 63, the two values whose characters differ
        // between the alphabets. Encoding must give "-" and "_", not "+" and "/".
        QTest::newRow("url-safe") << QByteArray("\xfb\xff\xbf", 3) << "-_-_";
    }
    void base64() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(fernet_base64::encode(bytes.toStdString())), text);
        const auto back = fernet_base64::decode(text.toStdString());
        QVERIFY(back.has_value());
        QCOMPARE(QByteArray::fromStdString(*back), bytes);
    }

    // Apart from "length", each row is a multiple of four characters long, so it must fail on its
    // content. The "space" row shows that whitespace is not skipped.
    void base64Rejects_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("length") << "Zg=";
        QTest::newRow("inner padding") << "Zg==Zg==";
        QTest::newRow("three pads") << "Z===";
        QTest::newRow("percent") << "%%%%";
        QTest::newRow("space") << "Zm 9";
    }
    void base64Rejects() {
        QFETCH(QString, text);
        QVERIFY(!fernet_base64::decode(text.toStdString()).has_value());
    }
};

QTEST_GUILESS_MAIN(TestFernet)
#include "test_fernet.moc"
