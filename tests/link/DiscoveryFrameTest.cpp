// The raw discovery frame: requests byte for byte, replies read within their fields, and the
// walk over a capture run that never reads past its end.
#include <QTest>
#include <QtEndian>

#include "link/DiscoveryFrame.h"

using namespace station::link;

// Registering MacAddress as a metatype lets it serve as a QTest data column and be read back with
// QFETCH in the data-driven cases below.
Q_DECLARE_METATYPE(station::link::MacAddress)

namespace {

QByteArray Zeros(int count) {
    return QByteArray(count, '\0');
}

// Copies the address's bytes in order, as the frames below carry them right after the six 0xFF
// destination bytes.
QByteArray MacBytes(const MacAddress& mac) {
    return QByteArray(reinterpret_cast<const char*>(mac.data()), qsizetype(mac.size()));
}

// A 184-byte frame with EtherType and operation as given and raw 16-byte fields at 16 and 32.
QByteArray ReplyFrame(QByteArray etherType, QByteArray operation, QByteArray ip, QByteArray machine,
                      QByteArray tail = {}) {
    // Twelve 0x11 bytes fill the destination and source addresses, so EtherType lands at 12,
    // operation at 14, the address field at 16 and the machine field at 32. leftJustified with
    // truncation pads with NUL or cuts to exactly 16, so "ABCDEFGHIJKLMNOP" fills its field with
    // no NUL and a tail starts at 48.
    QByteArray frame = QByteArray(12, '\x11') + etherType + operation;
    frame += ip.leftJustified(16, '\0', true);
    frame += machine.leftJustified(16, '\0', true);
    frame += tail;
    // Pads with NUL up to the frame size, or cuts anything longer.
    return frame.leftJustified(kDiscoveryFrameSize, '\0', true);
}

// Writes the little-endian record header: stamp at 0, captured length at 8, signed wire length at
// 12 and header length at 16. The check that 5 + 20 pads to 28 pins this header at 18 bytes.
QByteArray Header(quint32 captured, qint32 wire, quint16 headerLength, quint64 stamp = 0) {
    QByteArray header(kCaptureHeaderSize, '\0');
    qToLittleEndian<quint64>(stamp, header.data());
    qToLittleEndian<quint32>(captured, header.data() + 8);
    qToLittleEndian<qint32>(wire, header.data() + 12);
    qToLittleEndian<quint16>(headerLength, header.data() + 16);
    return header;
}

// A record as a capture layer hands it: header padded to 20, frame, zero padding to 4.
QByteArray Record(const QByteArray& frame, qint32 wire) {
    // The header length field says 20, so two zero bytes follow the 18 written header bytes before
    // the frame starts.
    QByteArray record = Header(quint32(frame.size()), wire, 20) + Zeros(2) + frame;
    // Pads so the next record starts on a multiple of 4. For example, "first-frame" gives 20 + 11
    // = 31 bytes, and one zero byte brings it to 32.
    while (record.size() % 4 != 0) {
        record.append('\0');
    }
    return record;
}

}  // namespace

class DiscoveryFrameTest : public QObject {
    Q_OBJECT

private slots:
    void searchRequestIsExact_data() {
        QTest::addColumn<MacAddress>("mac");
        QTest::newRow("adapter mac") << MacAddress{0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        QTest::newRow("mac unknown") << MacAddress{};
    }
    void searchRequestIsExact() {
        QFETCH(MacAddress, mac);
        // Expected layout: broadcast destination, source MAC, EtherType 90 90, operation 28 11, a
        // 16-byte address field, a 28-byte machine field and the six-byte marker with its NUL. The
        // 118 zeros then bring the total to 6+6+2+2+16+28+6+118 = 184.
        const QByteArray expected = QByteArray(6, '\xFF') + MacBytes(mac) +
                                    QByteArray("\x90\x90", 2) + QByteArray("\x28\x11", 2) +
                                    Zeros(16) + Zeros(28) + QByteArray("MARLO\0", 6) + Zeros(118);
        // Checking the expected size first makes a slip in the pieces above show as a size
        // mismatch rather than an opaque byte difference.
        QCOMPARE(expected.size(), 184);
        QCOMPARE(BuildSearchRequest(mac), expected);
    }

    void addressChangeRequestIsExact_data() {
        QTest::addColumn<MacAddress>("mac");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QByteArray>("addressField");
        QTest::addColumn<QByteArray>("machineField");
        const MacAddress mac{0x02, 0x00, 0x00, 0xAA, 0xBB, 0x01};
        QTest::newRow("0001 to 192.168.1.50")
            << mac << QStringLiteral("192.168.1.50") << QStringLiteral("0001")
            << QByteArray("192.168.1.50") + Zeros(4) << QByteArray("0001") + Zeros(24);
        QTest::newRow("mac unknown")
            << MacAddress{} << QStringLiteral("169.254.7.8") << QStringLiteral("A12")
            << QByteArray("169.254.7.8") + Zeros(5) << QByteArray("A12") + Zeros(25);
        // A 16-character address fills its field with no terminating NUL and is still accepted.
        QTest::newRow("16-character address fills its field")
            << mac << QStringLiteral("169.254.100.200.") << QStringLiteral("7")
            << QByteArray("169.254.100.200.") << QByteArray("7") + Zeros(27);
        // The machine field must keep at least one NUL: 27 characters plus one zero fit, while 28
        // are refused in the next case list.
        QTest::newRow("27-character machine code keeps its NUL")
            << mac << QStringLiteral("10.0.0.1") << QString(27, QLatin1Char('M'))
            << QByteArray("10.0.0.1") + Zeros(8) << QByteArray(27, 'M') + Zeros(1);
    }
    void addressChangeRequestIsExact() {
        QFETCH(MacAddress, mac);
        QFETCH(QString, address);
        QFETCH(QString, machine);
        QFETCH(QByteArray, addressField);
        QFETCH(QByteArray, machineField);
        // Same layout as the search request but with operation 28 13, and with both fields filled
        // from the given texts.
        const QByteArray expected = QByteArray(6, '\xFF') + MacBytes(mac) +
                                    QByteArray("\x90\x90", 2) + QByteArray("\x28\x13", 2) +
                                    addressField + machineField + QByteArray("MARLO\0", 6) +
                                    Zeros(118);
        QCOMPARE(expected.size(), 184);
        const std::optional<QByteArray> frame = BuildAddressChangeRequest(mac, address, machine);
        QVERIFY(frame.has_value());
        QCOMPARE(*frame, expected);
    }

    void addressChangeRequestRefusesWhatDoesNotFit_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("machine");
        QTest::newRow("empty address") << QString() << QStringLiteral("0001");
        // One character past the 16-byte address field.
        QTest::newRow("17-character address")
            << QStringLiteral("169.254.100.200.1") << QStringLiteral("0001");
        QTest::newRow("28-character machine code")
            << QStringLiteral("10.0.0.1") << QString(28, QLatin1Char('M'));
        // A character beyond ASCII is refused even though the text is short enough.
        QTest::newRow("machine code beyond ASCII")
            << QStringLiteral("10.0.0.1") << QStringLiteral("机01");
        QTest::newRow("control character in machine code")
            << QStringLiteral("10.0.0.1") << QStringLiteral("00\n1");
        // The last digit here is beyond ASCII, so this address is refused even though it looks
        // like a dotted address.
        QTest::newRow("address beyond ASCII")
            << QStringLiteral("10.0.0.１") << QStringLiteral("0001");
    }
    void addressChangeRequestRefusesWhatDoesNotFit() {
        QFETCH(QString, address);
        QFETCH(QString, machine);
        QVERIFY(!BuildAddressChangeRequest(MacAddress{}, address, machine).has_value());
    }

    void parsesReplies_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("marker");
        const QByteArray type("\x90\x90", 2);
        const QByteArray reply("\x28\x12", 2);
        const QByteArray changed("\x28\x14", 2);
        // The operation column holds the two operation bytes read high first, so 28 12 compares as
        // 0x2812. An empty marker column means no marker is read from replies.
        QTest::newRow("search reply")
            << ReplyFrame(type, reply, "169.254.10.2", "0001") << 0x2812
            << QStringLiteral("169.254.10.2") << QStringLiteral("0001") << QString();
        // A reply's machine field is read as 16 bytes only, so "QRST" placed at offset 48 stays
        // out of the code.
        QTest::newRow("16-byte code without NUL")
            << ReplyFrame(type, reply, "169.254.10.3", "ABCDEFGHIJKLMNOP", "QRST") << 0x2812
            << QStringLiteral("169.254.10.3") << QStringLiteral("ABCDEFGHIJKLMNOP") << QString();
        // Each field's text ends at its first NUL; the bytes after it are not read.
        QTest::newRow("text after the NUL is not read")
            << ReplyFrame(type, reply, QByteArray("10.1.1.1\0junk", 13), QByteArray("07\0XY", 5))
            << 0x2812 << QStringLiteral("10.1.1.1") << QStringLiteral("07") << QString();
        // Parsing accepts the MLX code; it is IsListableMachineCode that keeps it off the device
        // list.
        QTest::newRow("MLX reply parses; listing refuses it")
            << ReplyFrame(type, reply, "169.254.1.1", "MLX") << 0x2812
            << QStringLiteral("169.254.1.1") << QStringLiteral("MLX") << QString();
        // 48 bytes hold the header plus both 16-byte fields, which is the shortest frame accepted
        // (47 is refused below).
        QTest::newRow("cut to 48 bytes")
            << ReplyFrame(type, reply, "169.254.10.4", "0003").left(48) << 0x2812
            << QStringLiteral("169.254.10.4") << QStringLiteral("0003") << QString();
        // For operation 0x2814 the machine field at 32 is not read, so the code comes back empty.
        QTest::newRow("address-change reply ignores offset 32")
            << ReplyFrame(type, changed, "192.168.1.50", "0001") << 0x2814
            << QStringLiteral("192.168.1.50") << QString() << QString();
        // A search request seen on the wire is parsed too. Its fields come back empty and its
        // marker, which starts at 16+16+28 = 60, reads "MARLO".
        QTest::newRow("search request seen on the wire")
            << BuildSearchRequest(MacAddress{}) << 0x2811 << QString() << QString()
            << QStringLiteral("MARLO");
        // The marker is read only within the bytes present: cutting to 62 leaves bytes 60 and 61,
        // which give "MA".
        QTest::newRow("search request cut to 62 bytes")
            << BuildSearchRequest(MacAddress{}).left(62) << 0x2811 << QString() << QString()
            << QStringLiteral("MA");
    }
    void parsesReplies() {
        QFETCH(QByteArray, frame);
        QFETCH(int, operation);
        QFETCH(QString, ip);
        QFETCH(QString, machine);
        QFETCH(QString, marker);
        const std::optional<DiscoveryReply> parsed = ParseDiscoveryFrame(frame);
        QVERIFY(parsed.has_value());
        QCOMPARE(int(parsed->operation), operation);
        QCOMPARE(parsed->ipText, ip);
        QCOMPARE(parsed->machineCode, machine);
        QCOMPARE(parsed->marker, marker);
    }

    void ignoresFrames_data() {
        QTest::addColumn<QByteArray>("frame");
        const QByteArray type("\x90\x90", 2);
        const QByteArray reply("\x28\x12", 2);
        const QByteArray good = ReplyFrame(type, reply, "169.254.10.2", "0001");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("47 bytes") << good.left(47);
        // Only EtherType 90 90 is accepted; one differing byte is enough to refuse a frame.
        QTest::newRow("IPv4 EtherType")
            << ReplyFrame(QByteArray("\x08\x00", 2), reply, "169.254.10.2", "0001");
        QTest::newRow("EtherType 90 91")
            << ReplyFrame(QByteArray("\x90\x91", 2), reply, "169.254.10.2", "0001");
        // Bytes 12 28 read high first give 0x1228, which is no known operation.
        QTest::newRow("operation bytes swapped")
            << ReplyFrame(type, QByteArray("\x12\x28", 2), "169.254.10.2", "0001");
        // Address-change requests (0x2813) and unknown operations are refused, although search
        // requests (0x2811) parse above.
        QTest::newRow("address-change request")
            << ReplyFrame(type, QByteArray("\x28\x13", 2), "1.2.3.4", "0001");
        QTest::newRow("unknown operation")
            << ReplyFrame(type, QByteArray("\x28\x15", 2), "1.2.3.4", "0001");
        // Any control byte, DEL or byte above 0x7F in the machine code refuses the whole frame.
        QTest::newRow("control byte in code") << ReplyFrame(type, reply, "169.254.10.2",
                                                            "00\x01"
                                                            "1");
        QTest::newRow("DEL in code") << ReplyFrame(type, reply, "169.254.10.2",
                                                   "00\x7F"
                                                   "1");
        QTest::newRow("high byte in code") << ReplyFrame(type, reply, "169.254.10.2",
                                                         "\xBB\xFA"
                                                         "01");
        // The check covers all 16 bytes of a field that has no NUL, so a control byte in the last
        // place still refuses the frame.
        QTest::newRow("control byte at the 16th place")
            << ReplyFrame(type, reply, "169.254.10.2", "ABCDEFGHIJKLMNO\x1B");
    }
    void ignoresFrames() {
        QFETCH(QByteArray, frame);
        QVERIFY(!ParseDiscoveryFrame(frame).has_value());
    }

    // A reply is taken only when its address field names a host a terminal can be.
    void checksTheReplyAddress_data() {
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<QByteArray>("ip");
        QTest::addColumn<QList<quint32>>("broadcasts");
        QTest::addColumn<bool>("taken");
        // With this broadcast passed to the parser, an address equal to it counts as the subnet
        // broadcast and is refused. Without it, the same address is taken.
        const QList<quint32> subnet{0xA9FE51FF};  // 169.254.81.255
        const struct {
            const char* name;
            QByteArray ip;
            QList<quint32> broadcasts;
            bool taken;
        } rows[] = {
            {"terminal", "169.254.81.2", subnet, true},
            {"15 characters", "255.255.255.254", {}, true},
            {"ends in 255 on another subnet", "169.254.81.255", {}, true},
            {"subnet broadcast", "169.254.81.255", subnet, false},
            {"limited broadcast", "255.255.255.255", {}, false},
            {"unspecified", "0.0.0.0", {}, false},
            {"multicast low", "224.0.0.1", {}, false},
            {"multicast high", "239.255.255.255", {}, false},
            {"empty", "", {}, false},
            {"letters", "abc", {}, false},
            {"number above 255", "999.1.1.1", {}, false},
            {"leading zero", "01.2.3.4", {}, false},
            {"three numbers", "1.2.3", {}, false},
            {"trailing blank", "1.2.3.4 ", {}, false},
            {"trailing newline", "1.2.3.4\n", {}, false},
            {"control byte", "169.254.10.9\x01", {}, false},
            {"lines and tabs", "1.1.1.1\nEVIL\t6.6", {}, false},
            {"escape sequence", "\x1b[2J\x1b[31m", {}, false},
            {"16 bytes without NUL", "169.254.100.200X", {}, false},
        };
        // Every address row runs once as a search reply (0x2812) and once as an address-change
        // reply (0x2814). The row name is chosen from the last operation byte.
        for (const QByteArray& op : {QByteArray("\x28\x12", 2), QByteArray("\x28\x14", 2)}) {
            for (const auto& row : rows) {
                QTest::addRow("%s %s", op.endsWith('\x12') ? "search reply" : "change reply",
                              row.name)
                    << op << row.ip << row.broadcasts << row.taken;
            }
        }
    }
    void checksTheReplyAddress() {
        QFETCH(QByteArray, operation);
        QFETCH(QByteArray, ip);
        QFETCH(QList<quint32>, broadcasts);
        QFETCH(bool, taken);
        const QByteArray frame = ReplyFrame(QByteArray("\x90\x90", 2), operation, ip, "0001");
        const std::optional<DiscoveryReply> parsed = ParseDiscoveryFrame(frame, broadcasts);
        QCOMPARE(parsed.has_value(), taken);
        if (taken) {
            // A taken address comes back as the field's Latin-1 text, unchanged.
            QCOMPARE(parsed->ipText, QString::fromLatin1(ip));
        }
    }

    void tellsListableMachineCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("listable");
        QTest::newRow("terminal") << QStringLiteral("0001") << true;
        // Only exactly "MLX" is refused: the check is case-sensitive, and "MLX1" passes. Empty
        // codes and codes of blanks alone are also refused, but a blank inside a code is kept.
        QTest::newRow("MLX") << QStringLiteral("MLX") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blanks") << QStringLiteral("   ") << false;
        QTest::newRow("lower-case mlx") << QStringLiteral("mlx") << true;
        QTest::newRow("MLX with more") << QStringLiteral("MLX1") << true;
        QTest::newRow("blank inside") << QStringLiteral(" A 1") << true;
    }
    void tellsListableMachineCodes() {
        QFETCH(QString, code);
        QFETCH(bool, listable);
        QCOMPARE(IsListableMachineCode(code), listable);
    }

    void walksRecordsAtTheirPaddedPlaces() {
        // 5 + 20 pads to 28; 4 + 20 needs none; a header length of 24 puts the frame further on.
        const QByteArray first("ABCDE");
        const QByteArray second("FGHI");
        const QByteArray third =
            ReplyFrame(QByteArray("\x90\x90", 2), QByteArray("\x28\x12", 2), "1.1.1.1", "9");
        // First record: 18 header bytes + 2 padding + 5 frame bytes = 25, padded by 3 to 28. The
        // non-zero stamp shows the timestamp is not mistaken for a length.
        QByteArray run = Header(5, 60, 20, 0x0102030405060708ULL) + Zeros(2) + first + Zeros(3);
        QCOMPARE(run.size(), 28);
        // Second record: 20 + 4 = 24, which is already on a multiple of 4, so no padding follows.
        run += Header(4, 1500, 20) + Zeros(2) + second;
        // Header length 24 puts the frame 6 bytes past the 18-byte header, so the 0xEE filler must
        // be skipped. Then 24 + 184 = 208 ends the run exactly.
        run += Header(quint32(third.size()), 184, 24) + QByteArray(6, '\xEE') + third;
        const QList<QByteArray> frames = WalkCaptureRun(run);
        QCOMPARE(frames, (QList<QByteArray>{first, second, third}));
        const std::optional<DiscoveryReply> reply = ParseDiscoveryFrame(frames.at(2));
        QVERIFY(reply.has_value());
        QCOMPARE(reply->machineCode, QStringLiteral("9"));
    }

    void appendsRecordsInTheWalkedForm() {
        QByteArray run;
        // AppendCaptureRecord writes the same form as Record: header length 20, two zero bytes,
        // the frame, then zero padding to 4. When no stamp is given, the stamp is 0.
        AppendCaptureRecord(run, QByteArray("ABCDE"), 60, 0x0102030405060708ULL);
        AppendCaptureRecord(run, QByteArray("FGHI"), 1500);
        const QByteArray expected = Header(5, 60, 20, 0x0102030405060708ULL) + Zeros(2) + "ABCDE" +
                                    Zeros(3) + Header(4, 1500, 20) + Zeros(2) + "FGHI";
        QCOMPARE(run, expected);
    }

    void walkStops_data() {
        QTest::addColumn<QByteArray>("run");
        QTest::addColumn<int>("frames");
        const QByteArray first = Record("first-frame", 11);
        const QByteArray last = Record("last-frame", 10);
        QTest::newRow("empty run") << QByteArray() << 0;
        // Each row puts a bad record between two good ones. The walk stops at the bad record and
        // never reaches "last", so only the first frame comes back.
        QTest::newRow("zero wire length")
            << first + Header(6, 0, 20) + Zeros(2) + "second" + Zeros(2) + last << 1;
        QTest::newRow("negative wire length")
            << first + Header(6, -1, 20) + Zeros(2) + "second" + Zeros(2) + last << 1;
        // Header lengths below the 18 header bytes, including 17, end the walk.
        QTest::newRow("header length below the header") << first + Header(0, 10, 0) + last << 1;
        QTest::newRow("header length one short")
            << first + Header(6, 6, 17) + "second" + Zeros(1) + last << 1;
        QTest::newRow("captured length past the run")
            << first + Header(100, 100, 20) + Zeros(2) + "short" << 1;
        // A captured length of 0xFFFFFFFF must stop the walk instead of wrapping the offset past
        // the run's end.
        QTest::newRow("huge captured length")
            << first + Header(0xFFFFFFFFu, 100, 20) + Zeros(2) + last << 1;
        QTest::newRow("huge header length")
            << first + Header(4, 100, 0xFFFF) + Zeros(2) + "abcd" << 1;
        // A header cut to 17 bytes cannot be read whole, so the walk ends there.
        QTest::newRow("header cut short") << first + Header(6, 6, 20).left(17) << 1;
    }
    void walkStops() {
        QFETCH(QByteArray, run);
        QFETCH(int, frames);
        const QList<QByteArray> walked = WalkCaptureRun(run);
        QCOMPARE(walked.size(), frames);
        if (frames > 0) {
            QCOMPARE(walked.first(), QByteArray("first-frame"));
        }
    }

    void walkOfEveryCutRunYieldsOnlyWholeRecords() {
        const QList<QByteArray> frames{QByteArray("one"),
                                       BuildSearchRequest(MacAddress{1, 2, 3, 4, 5, 6}),
                                       QByteArray("three-!"), QByteArray()};
        QByteArray run;
        QList<qsizetype> ends;  // where each record's captured bytes end
        for (const QByteArray& frame : frames) {
            // The wire length is the frame size + 1 so that it is positive even for the empty
            // frame; a zero wire length would end the walk.
            AppendCaptureRecord(run, frame, qint32(frame.size()) + 1);
            // Each end is the record's end minus its padding. For example, "one" gives 3 + 20 =
            // 23, with 1 padding byte, so it ends at 23. The 184-byte search request gives 204
            // with none. A cut that drops only a record's padding must still yield that record.
            ends.append(run.size() - ((frame.size() + kCaptureHeaderLength) % 4 == 0
                                          ? 0
                                          : 4 - (frame.size() + kCaptureHeaderLength) % 4));
        }
        for (qsizetype cut = 0; cut <= run.size(); ++cut) {
            const QByteArray buffer = run.left(cut);
            const QList<QByteArray> walked =
                WalkCaptureRun(QByteArrayView(buffer.constData(), cut));
            qsizetype whole = 0;
            // Counts the records whose captured bytes all lie within the cut; the walk must return
            // exactly these frames, in order.
            while (whole < ends.size() && ends.at(whole) <= cut) {
                ++whole;
            }
            QCOMPARE(walked, frames.first(whole));
        }
    }
};

QTEST_GUILESS_MAIN(DiscoveryFrameTest)
#include "DiscoveryFrameTest.moc"
