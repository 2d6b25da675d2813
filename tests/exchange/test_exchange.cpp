// The ban-list exchange without a network: addresses, the downloaded list reader and the merge
// rule, and the import list's "+" and "-" and timer.
#include "exchange/address.h"
#include "exchange/banfile.h"
#include "exchange/importer.h"
#include "exchange/merge.h"
#include "exchange/pins.h"
#include "exchange/publicbanlist.h"
#include "exchange/transfer.h"
#include "rules/banentry.h"
#include "support/robotfixture.h"
#include "text/cp1250.h"
#include "text/textutil.h"

#include <QRandomGenerator>

#include <QTest>
#include <curl/curl.h>

using namespace vigilor;
using namespace vigilor::exchange;
using namespace vigilor::test;
using namespace Qt::StringLiterals;

namespace {

// The merge rule as it reads, one line at a time, walking the whole target each time: what
// MergeList must always agree with.
void referenceMerge(QStringList& target, const QString& line)
{
    const QString folded = text::asciiLower(line);
    const auto holdsEqual = [&] {
        return std::any_of(target.begin(), target.end(),
                           [&](const QString& t) { return text::asciiLower(t) == folded; });
    };
    if (holdsEqual())
        return;
    if (target.isEmpty()) {
        target.append(line);
        return;
    }
    for (QString& t : target)
        if (mergeKey(t) == mergeKey(line))
            t = line;
    if (!holdsEqual())
        target.insert(rules::sortedPosition(target, line), line);
}

} // namespace

class TestExchange : public QObject
{
    Q_OBJECT

private slots:
    // ---- addresses -----------------------------------------------------------------------

    void downloadFieldRules_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("folder");
        QTest::newRow("bare host") << u"bans.example"_s << u"http://bans.example/"_s;
        QTest::newRow("folder") << u"bans.example/lists"_s << u"http://bans.example/lists/"_s;
        QTest::newRow("complete") << u"http://bans.example/"_s << u"http://bans.example/"_s;
        QTest::newRow("no slash") << u"http://bans.example"_s << u"http://bans.example/"_s;
        QTest::newRow("https kept") << u"https://bans.example/x"_s << u"https://bans.example/x/"_s;
        QTest::newRow("capital scheme") << u"HTTP://bans.example/"_s << u"HTTP://bans.example/"_s;
        QTest::newRow("empty") << QString() << u"http://"_s;
        QTest::newRow("scheme in the query")
            << u"bans.example/?from=http://x"_s << u"http://bans.example/?from=http://x/"_s;
    }
    void downloadFieldRules()
    {
        QFETCH(QString, field);
        QFETCH(QString, folder);
        QCOMPARE(downloadFolder(field), folder);
        QCOMPARE(downloadFolder(folder), folder); // a second "Letöltés" changes nothing more
    }

    void uploadAddress_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << u"user:pass@host"_s << true << u"user"_s << u"pass"_s << u"host"_s
                               << QString();
        QTest::newRow("folder") << u"user:pass@host/a/b"_s << true << u"user"_s << u"pass"_s
                                << u"host"_s << u"/a/b"_s;
        QTest::newRow("ftp prefix") << u"ftp://ab:cde@ftp.example:2121/dir"_s << true << u"ab"_s
                                    << u"cde"_s << u"ftp.example:2121"_s << u"/dir"_s;
        QTest::newRow("http prefix")
            << u"http://ab:cde@h"_s << true << u"ab"_s << u"cde"_s << u"h"_s << QString();
        QTest::newRow("www in front")
            << u"ftp://www.ab:cde@h"_s << true << u"ab"_s << u"cde"_s << u"h"_s << QString();
        QTest::newRow("www host kept") << u"ab:cde@www.host.example"_s << true << u"ab"_s
                                       << u"cde"_s << u"www.host.example"_s << QString();
        QTest::newRow("colon in password")
            << u"ab:c:d@h"_s << true << u"ab"_s << u"c:d"_s << u"h"_s << QString();
        QTest::newRow("at in host part")
            << u"ab:cde@h@x"_s << true << u"ab"_s << u"cde"_s << u"h@x"_s << QString();
        QTest::newRow("one-letter user")
            << u"a:cde@h"_s << false << QString() << QString() << QString() << QString();
        QTest::newRow("two-letter password")
            << u"ab:cd@h"_s << false << QString() << QString() << QString() << QString();
        QTest::newRow("no at") << u"ab:cdef"_s << false << QString() << QString() << QString()
                               << QString();
        QTest::newRow("at before colon")
            << u"ab@cd:efgh"_s << false << QString() << QString() << QString() << QString();
        QTest::newRow("default text") << u"user:pass@host/folder"_s << true << u"user"_s
                                      << u"pass"_s << u"host"_s << u"/folder"_s;
        QTest::newRow("line break")
            << u"ab:cd\r\nDELE x@h"_s << false << QString() << QString() << QString() << QString();
        QTest::newRow("empty") << QString() << false << QString() << QString() << QString()
                               << QString();
    }
    void uploadAddress()
    {
        QFETCH(QString, field);
        QFETCH(bool, valid);
        const std::optional<UploadTarget> target = parseUploadAddress(field);
        QCOMPARE(target.has_value(), valid);
        if (!valid)
            return;
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, host);
        QFETCH(QString, folder);
        QCOMPARE(target->user, user);
        QCOMPARE(target->password, password);
        QCOMPARE(target->host, host);
        QCOMPARE(target->folder, folder);
        QCOMPARE(target->fieldText(), user + u':' + password + u'@' + host + folder);
    }

    void endpoints()
    {
        const auto endpoint = [](const QString& host) {
            const std::optional<Endpoint> e = ftpEndpoint(host);
            return e ? e->host + u'|' + QString::number(e->port) : u"-"_s;
        };
        QCOMPARE(endpoint(u"ftp.example"_s), u"ftp.example|21"_s);
        QCOMPARE(endpoint(u"127.0.0.1:2121"_s), u"127.0.0.1|2121"_s);
        QCOMPARE(endpoint(u"[::1]:2121"_s), u"::1|2121"_s);
        QCOMPARE(endpoint(u"::1"_s), u"::1|21"_s);
        for (const QString& bad :
             {u""_s, u":21"_s, u"h:0"_s, u"h:65536"_s, u"h:x"_s, u"bad host"_s, u"h/x"_s, u"h?x"_s})
            QCOMPARE(endpoint(bad), u"-"_s);
    }

    void credentialsLeaveMessages()
    {
        QCOMPARE(withoutCredentials(u"http://u:pw@h.example/x/rconpb.ban"_s),
                 u"http://h.example/x/rconpb.ban"_s);
        QCOMPARE(withoutCredentials(u"http://h.example/a@b"_s), u"http://h.example/a@b"_s);
        QCOMPARE(withoutCredentials(u"u:p@w@h"_s), u"h"_s);
        QCOMPARE(withoutCredentials(u"/x@y"_s), u"/x@y"_s);
        QCOMPARE(withoutCredentials(QString()), QString());
    }

    // ---- the downloaded list -------------------------------------------------------------

    void listLines_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("crlf") << QByteArray("0 a\r\n1 b\r\n") << QStringList{u"0 a"_s, u"1 b"_s};
        QTest::newRow("lf, no final") << QByteArray("0 a\n1 b") << QStringList{u"0 a"_s, u"1 b"_s};
        QTest::newRow("cr") << QByteArray("0 a\r1 b\r") << QStringList{u"0 a"_s, u"1 b"_s};
        QTest::newRow("empty middle line")
            << QByteArray("0 a\r\n\r\n1 b\r\n") << QStringList{u"0 a"_s, QString(), u"1 b"_s};
        QTest::newRow("as they stand")
            << QByteArray(" x \r\n9 junk\tz\r\n") << QStringList{u" x "_s, u"9 junk\tz"_s};
        QTest::newRow("code page 1250")
            << QByteArray("0 \xe1rv\xedzt\xfbr\xf5\r\n") << QStringList{u"0 árvíztűrő"_s};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        QTest::newRow("only a line end") << QByteArray("\r\n") << QStringList{QString()};
    }
    void listLines()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, lines);
        const DownloadedList list = readDownloadedList(body);
        QCOMPARE(list.problem, DownloadedList::Problem::None);
        QCOMPARE(list.lines, lines);
    }

    void listRefusals()
    {
        QCOMPARE(readDownloadedList(QByteArray("0 a\r\n\0\r\n", 8)).problem,
                 DownloadedList::Problem::NotText);
        QVERIFY(readDownloadedList(QByteArray("0 a\r\n\0\r\n", 8)).lines.isEmpty());
        const QByteArray big(kMaxListBytes + 1, 'a');
        QCOMPARE(readDownloadedList(big).problem, DownloadedList::Problem::TooLarge);
        QCOMPARE(readDownloadedList(big.first(kMaxListBytes)).problem,
                 DownloadedList::Problem::None);
        QByteArray many;
        for (qsizetype i = 0; i < kMaxListLines; ++i)
            many += "0 x\r\n";
        QCOMPARE(readDownloadedList(many).lines.size(), kMaxListLines);
        many += "0 y";
        QCOMPARE(readDownloadedList(many).problem, DownloadedList::Problem::TooManyLines);
        QVERIFY(readDownloadedList(many).lines.isEmpty());
    }

    // Every failure of a transfer is said in Hungarian, never with libcurl's English text.
    void failureReasonsAreHungarian()
    {
        for (int code = 1; code <= CURL_LAST; ++code) {
            const QString reason = failureReason(code);
            const QString english = QString::fromLatin1(curl_easy_strerror(CURLcode(code)));
            QVERIFY2(!reason.isEmpty() && !reason.contains(english),
                     qPrintable(QString::number(code) + u' ' + reason));
        }
        QCOMPARE(failureReason(CURLE_PARTIAL_FILE),
                 u"a fájl csonkán érkezett, a kapcsolat a vége előtt megszakadt"_s);
        QCOMPARE(failureReason(CURLE_QUOTE_ERROR), u"a szerver visszautasította a parancsot"_s);
    }

    void webPages()
    {
        QVERIFY(isWebPage({u"0 Bob"_s}, u"text/html"_s));
        QVERIFY(isWebPage({u"0 Bob"_s}, u"Text/HTML; charset=utf-8"_s));
        QVERIFY(isWebPage({QString(), u"  "_s, u" <!doctype html>"_s, u"0 Bob"_s}, QString()));
        QVERIFY(isWebPage({u"<?xml version=\"1.0\"?>"_s}, u"text/plain"_s));
        QVERIFY(!isWebPage({u"0 Bob"_s, u"<html>"_s}, u"application/octet-stream"_s));
        QVERIFY(!isWebPage({}, QString()));
        QVERIFY(!isWebPage({u"0 <b>"_s}, u"text/plain"_s));
    }

    // A certificate's key pin, and the pins line of the settings file.
    void serverPins()
    {
        // Made with `openssl req -x509`; its pin as the openssl command computes it.
        const QByteArray pem = "Cert:-----BEGIN CERTIFICATE-----\n"
                               "MIIBgzCCASmgAwIBAgIUWveMd/lj3ZgP507m2DXuS9z7eIgwCgYIKoZIzj0EAwIw\n"
                               "FzEVMBMGA1UEAwwMYmFucy5leGFtcGxlMB4XDTI2MTIwODE3MjEyMloXDTM2MTIw\n"
                               "NTE3MjEyMlowFzEVMBMGA1UEAwwMYmFucy5leGFtcGxlMFkwEwYHKoZIzj0CAQYI\n"
                               "KoZIzj0DAQcDQgAEVDCkoJtEARzvaB/npdNTPruHjjG4x6GRimligiRf4vhN3tsn\n"
                               "qY62I06Am2hZweTtHYIRZO80C3R4jLFOLcl90KNTMFEwHQYDVR0OBBYEFHCWO5uZ\n"
                               "gSVAC7FOkHm3OIpAZ4WVMB8GA1UdIwQYMBaAFHCWO5uZgSVAC7FOkHm3OIpAZ4WV\n"
                               "MA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDSAAwRQIgSeN1aq/rCo3NlXnf\n"
                               "TnmqV6mb/6dCWswWlz/kJSjDLI4CIQCbeoDak+rcdBubuKmr8Ts5UeINoxBeAR+X\n"
                               "4oN8iRWVog==\n"
                               "-----END CERTIFICATE-----\n";
        const QByteArray der = derFromPem(pem);
        QCOMPARE(der.size(), 391);
        QCOMPARE(publicKeyPin(der), u"sha256//ohaJeSIT/K6HrIih6g+qXh6IvII1kpUroPgEIFuX3uU="_s);
        // Cut anywhere or with bytes changed, it never reads past its end.
        for (qsizetype cut = 0; cut < der.size(); ++cut)
            QVERIFY2(!publicKeyPin(der.first(cut)), qPrintable(QString::number(cut)));
        QRandomGenerator random(22);
        for (int round = 0; round < 2000; ++round) {
            QByteArray changed = der;
            for (int i = 0; i < 3; ++i)
                changed[random.bounded(int(changed.size()))] = char(random.bounded(256));
            publicKeyPin(changed);
        }
        QVERIFY(!publicKeyPin(QByteArray()));
        QVERIFY(!publicKeyPin(QByteArray("\x30\x82\xff\xff", 4)));
        QVERIFY(!publicKeyPin(QByteArray("\x30\x03\x30\x01\x00", 5)));
        QCOMPARE(derFromPem("no certificate"), QByteArray());

        const ServerPins pins = readServerPins(
            u"ftp.example:21=sha256//AAAA;;[::1]:2121=ca; Bad Entry ;x:21=other;=ca"_s);
        QCOMPARE(pins.size(), 2);
        QCOMPARE(pins.value(u"ftp.example:21"_s), u"sha256//AAAA"_s);
        QCOMPARE(pins.value(u"[::1]:2121"_s), u"ca"_s);
        QCOMPARE(readServerPins(serverPinsText(pins)), pins);
        QCOMPARE(pinName(Endpoint{u"FTP.Example"_s, 2121}), u"ftp.example:2121"_s);
        QCOMPARE(pinName(Endpoint{u"::1"_s, 21}), u"[::1]:21"_s);
    }

    void listFileRoundTrip()
    {
        const QStringList lines{u"0 Bob"_s, QString(), u"3 árvíz"_s, u"4 1.2.3."_s};
        const QByteArray bytes = listFileBytes(lines);
        QCOMPARE(bytes, QByteArray("0 Bob\r\n\r\n3 \xe1rv\xedz\r\n4 1.2.3.\r\n"));
        QCOMPARE(readDownloadedList(bytes).lines, lines);
        QCOMPARE(listFileBytes({}), QByteArray());
        // Cut anywhere, a body still reads as the lines it holds.
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            const QStringList part = readDownloadedList(bytes.first(cut)).lines;
            QVERIFY(part.size() <= lines.size());
            for (qsizetype i = 0; i + 1 < part.size(); ++i)
                QCOMPARE(part[i], lines[i]);
        }
    }

    // ---- the merge rule ------------------------------------------------------------------

    void mergeRule()
    {
        MergeList own(QStringList{u"0 Bob"_s, u"1 Alice"_s});
        QCOMPARE(own.lines(), (QStringList{u"0 Bob"_s, u"1 Alice"_s}));

        // Same name, other code: replaced in place (it keeps the place of "0 Bob").
        QCOMPARE(own.merge(u"2 Bob"_s), MergeList::Result::Replaced);
        QCOMPARE(own.lines(), (QStringList{u"2 Bob"_s, u"1 Alice"_s}));
        // Equal ignoring case: nothing changes.
        QCOMPARE(own.merge(u"2 BOB"_s), MergeList::Result::Unchanged);
        QCOMPARE(own.lines(), (QStringList{u"2 Bob"_s, u"1 Alice"_s}));
        // Other code and other case: the entry texts differ with case, so it is added beside.
        QCOMPARE(own.merge(u"3 bob"_s), MergeList::Result::Added);
        QCOMPARE(own.lines(), (QStringList{u"2 Bob"_s, u"1 Alice"_s, u"3 bob"_s}));
        // A new line takes its sorted place ("0 carl" sorts before "2 Bob" here).
        QCOMPARE(own.merge(u"0 carl"_s), MergeList::Result::Added);
        QCOMPARE(own.lastAdded(), 0);

        MergeList empty;
        QCOMPARE(empty.merge(u"0 x"_s), MergeList::Result::Added);
        QCOMPARE(empty.lines(), QStringList{u"0 x"_s});

        // Lines of three characters or fewer share the empty entry text.
        MergeList shorts(QStringList{u"0 a"_s, u"1"_s, u"0 Bob"_s, u"x"_s});
        QCOMPARE(shorts.merge(u"2 b"_s), MergeList::Result::Replaced);
        QCOMPARE(shorts.lines(), (QStringList{u"2 b"_s, u"0 Bob"_s, u"2 b"_s, u"2 b"_s}));

        // Entry texts are compared up to 255 characters.
        const QString longName(300, u'n');
        MergeList longs(QStringList{u"0 "_s + longName + u"A"_s});
        QCOMPARE(longs.merge(u"1 "_s + longName + u"B"_s), MergeList::Result::Replaced);

        // Additions can be refused; replacements still happen.
        MergeList capped(QStringList{u"0 Bob"_s});
        QCOMPARE(capped.merge(u"0 Eve"_s, false), MergeList::Result::Refused);
        QCOMPARE(capped.merge(u"4 Bob"_s, false), MergeList::Result::Replaced);
        QCOMPARE(capped.lines(), QStringList{u"4 Bob"_s});
    }

    // Random lists and random merges, removals in between: the quick list always holds what the
    // rule as written gives.
    void mergeAgreesWithTheRule()
    {
        QRandomGenerator rng(20261208);
        const QStringList names{u"bob"_s,   u"Bob"_s, u"BOB"_s,  u"eve"_s, u"1.2.3."_s,
                                u"árvíz"_s, u"Z"_s,   QString(), u"x"_s};
        const auto randomLine = [&]() -> QString {
            if (rng.bounded(20) == 0)
                return QString(rng.bounded(4), u'q');
            return QString::number(rng.bounded(5)) + u' ' + names[rng.bounded(names.size())] +
                   (rng.bounded(3) == 0 ? QString::number(rng.bounded(3)) : QString());
        };
        for (int round = 0; round < 300; ++round) {
            QStringList start;
            for (int i = rng.bounded(8); i > 0; --i)
                start.append(randomLine());
            MergeList quick(start);
            QStringList reference = rules::sortedEntries(start);
            for (int step = 0; step < 25; ++step) {
                if (rng.bounded(6) == 0 && !reference.isEmpty()) {
                    const int row = rng.bounded(int(reference.size()));
                    reference.removeAt(row);
                    quick.removeAt(row);
                } else {
                    const QString line = randomLine();
                    referenceMerge(reference, line);
                    quick.merge(line);
                }
                QCOMPARE(quick.lines(), reference);
            }
        }
    }

    // ---- the window's actions without a network ------------------------------------------

    void copyActionsAndSelection()
    {
        RobotFixture f(u"pw"_s);
        f.robot.settings().setBanList({u"0 Bob"_s, u"1 Carl"_s});
        PublicBanList window(f.robot.exchangeServices());
        window.open();
        QCOMPARE(window.ownLines(), (QStringList{u"0 Bob"_s, u"1 Carl"_s}));
        QVERIFY(!window.uploadEnabled());

        // ">" copies the selected own line; nothing selected, nothing happens.
        window.mergeToPublic();
        QVERIFY(window.publicLines().isEmpty());
        window.selectOwn(1);
        window.setUploadAddress(u"ab:cde@h"_s);
        QVERIFY(!window.uploadEnabled());
        window.mergeToPublic();
        QCOMPARE(window.publicLines(), QStringList{u"1 Carl"_s});
        QCOMPARE(window.ownLines().size(), 2); // copied, not moved
        QVERIFY(window.uploadEnabled());

        // "<<" into the own list: the selection stays on its line, the last public line ends
        // selected.
        window.copyAllToPublic();
        QCOMPARE(window.publicLines(), (QStringList{u"0 Bob"_s, u"1 Carl"_s}));
        QCOMPARE(window.ownRow(), 1);
        window.selectPublic(0);
        window.removePublicLine();
        QCOMPARE(window.publicLines(), QStringList{u"1 Carl"_s});
        QCOMPARE(window.publicRow(), -1);
        window.selectPublic(0);
        window.removePublicLine();
        // The Delete key does not evaluate the enabling rule: "Feltölt" stays enabled.
        QVERIFY(window.publicLines().isEmpty());
        QVERIFY(window.uploadEnabled());
        window.copyAllToOwn(); // an empty source changes nothing, but evaluates the rule
        QVERIFY(!window.uploadEnabled());
        QCOMPARE(window.ownLines(), (QStringList{u"0 Bob"_s, u"1 Carl"_s}));
    }

    // OK hands the own list over; what the ban list gained or lost meanwhile (an in-game ban or
    // unban while the window was open) is kept.
    void handOverKeepsChangesMadeMeanwhile()
    {
        RobotFixture f(u"pw"_s);
        Settings& settings = f.robot.settings();
        settings.setBanList({u"1 Carl"_s, u"0 Bob"_s, u"0 Dave"_s});
        PublicBanList window(f.robot.exchangeServices());
        window.open();
        // Nothing changed meanwhile: the own list as it stands, in its order.
        window.handOver();
        QCOMPARE(settings.banList(), (QStringList{u"0 Bob"_s, u"0 Dave"_s, u"1 Carl"_s}));

        settings.setBanList({u"0 Bob"_s, u"0 Dave"_s, u"0 Eve"_s}); // Carl unbanned, Eve banned
        window.handOver();
        QCOMPARE(settings.banList(), (QStringList{u"0 Bob"_s, u"0 Dave"_s, u"0 Eve"_s}));
        QCOMPARE(window.ownLines(), settings.banList());
    }

    void storedAddresses()
    {
        RobotFixture f(u"pw"_s);
        Settings& settings = f.robot.settings();
        {
            PublicBanList window(f.robot.exchangeServices());
            window.open();
            QCOMPARE(window.downloadAddress(), QString());
            QCOMPARE(window.uploadAddress(), QString());
            QVERIFY(!window.downloadEnabled());
            window.setDownloadAddress(u"http://bans.example/"_s);
            QVERIFY(window.downloadEnabled());
            window.setUploadAddress(QString());
            window.storeAddresses();
        }
        QVERIFY(f.robot.store().filePath(u"vigilor.ini"_s).size() > 0);
        QFile ini(f.path(u"vigilor.ini"_s));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray content = ini.readAll();
        QVERIFY(content.contains("PublicBanURL=http://bans.example/\r\n"));
        QVERIFY(content.contains("PublicUploadURL=+\r\n")); // the empty address
        ini.close();

        PublicBanList window(f.robot.exchangeServices());
        window.open();
        QCOMPARE(window.downloadAddress(), u"http://bans.example/"_s);
        QCOMPARE(window.uploadAddress(), QString());
        // Too long to be stored: an error before anything is written.
        window.setUploadAddress(u"user:password@"_s + QString(60, u'h'));
        QVERIFY_THROWS_EXCEPTION(Error, window.storeAddresses());
        QCOMPARE(settings.text(Key::PublicUploadURL), QString());
        QVERIFY(!settings.text(Key::PublicUploadURL).contains(u"password"_s));
    }

    // ---- the import list and the timer ---------------------------------------------------

    // While the import list holds entries, one is selected: the next run has an address.
    void importListAddAndRemove()
    {
        RobotFixture f(u"pw"_s);
        Settings& settings = f.robot.settings();
        Importer& importer = f.robot.importer();
        QCOMPARE(settings.importSelection(), -1);

        // Added to the empty list: the address becomes the selection.
        f.dialogs.answerInput(u"one.example/"_s);
        importer.addAddress();
        QCOMPARE(settings.importList(), QStringList{u"http://one.example/"_s});
        QCOMPARE(settings.importSelection(), 0);
        settings.setImportSelection(-1); // no way to select nothing while there are entries
        QCOMPARE(settings.importSelection(), 0);

        f.dialogs.answerInput(u"two.example/lists"_s);
        importer.addAddress();
        QCOMPARE(f.dialogs.inputs().last(),
                 u"Új távoli banlista hozzáadása|Add meg az URL-t:|http://"_s);
        QCOMPARE(settings.importList(),
                 (QStringList{u"http://one.example/"_s, u"http://two.example/lists"_s}));
        QCOMPARE(settings.importSelection(), 0); // the selection does not move

        f.dialogs.answerInput(u"HTTP://TWO.example/lists"_s); // there already: selected
        importer.addAddress();
        QCOMPARE(settings.importList().size(), 2);
        QCOMPARE(settings.importSelection(), 1);

        f.dialogs.answerInput(u"https://secure.example/"_s); // a scheme of its own stays
        importer.addAddress();
        QCOMPARE(settings.importList().last(), u"https://secure.example/"_s);

        f.dialogs.answerInput(QString()); // empty: nothing
        importer.addAddress();
        QCOMPARE(settings.importList().size(), 3);

        f.dialogs.answerInput(std::nullopt); // cancelled: the prefilled "http://"
        importer.addAddress();
        QCOMPARE(settings.importList().last(), u"http://"_s);

        // Removed: the entry after it is selected, or the one before it for the last.
        settings.setImportSelection(1);
        importer.removeAddress();
        QCOMPARE(settings.importList(), (QStringList{u"http://one.example/"_s,
                                                     u"https://secure.example/"_s, u"http://"_s}));
        QCOMPARE(settings.importSelection(), 1);
        settings.setImportSelection(2);
        importer.removeAddress();
        QCOMPARE(settings.importSelection(), 1);
        importer.removeAddress();
        importer.removeAddress();
        QVERIFY(settings.importList().isEmpty());
        QCOMPARE(settings.importSelection(), -1);
        importer.removeAddress(); // none left: nothing
        QVERIFY(settings.importList().isEmpty());

        // A list replaced whole (SyncURLs.txt, say) gets its first entry selected.
        settings.setImportList({u"http://a.example/"_s, u"http://b.example/"_s});
        QCOMPARE(settings.importSelection(), 0);
    }

    void importTimer()
    {
        RobotFixture f(u"pw"_s);
        Settings& settings = f.robot.settings();
        const QTimer& timer = f.robot.importer().timer();
        QCOMPARE(settings.importInterval(), 5);
        QVERIFY(!timer.isActive());
        settings.setFlag(Key::TimedImport, true);
        QVERIFY(timer.isActive());
        QCOMPARE(timer.interval(), 5 * 60'000);
        settings.setImportInterval(2000);
        QCOMPARE(settings.importInterval(), 1440);
        QCOMPARE(timer.interval(), 1440 * 60'000);
        settings.setImportInterval(0);
        QCOMPARE(timer.interval(), 60'000);
        QVERIFY(timer.isActive());
        settings.setFlag(Key::TimedImport, false);
        QVERIFY(!timer.isActive());

        // Loaded as checked, the timer runs with the interval of every start.
        QFile ini(f.path(u"vigilor.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Service]\r\nTimedImport=1\r\n");
        ini.close();
        RobotFixture restarted(u"pw"_s);
        QFile::copy(f.path(u"vigilor.ini"_s), restarted.path(u"vigilor.ini"_s));
        restarted.robot.loadSettings();
        QVERIFY(restarted.robot.importer().timer().isActive());
        QCOMPARE(restarted.robot.importer().timer().interval(), 5 * 60'000);
    }
};

QTEST_MAIN(TestExchange)
#include "test_exchange.moc"
