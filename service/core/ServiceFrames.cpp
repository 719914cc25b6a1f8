/*
 * Builds the wire texts of the service link and keeps no state between calls. These are numbered
 * command frames with an 8-digit number and a blank-padded byte-sum checksum, the address byte
 * taken from the address box text, the tag UID command strings and the data save file text.
 */
#include "ServiceFrames.h"

namespace srv {

QString IntToStrZ8(int value)
{
    // Numbers of more than 8 digits are not cut. A negative number is padded in front of its sign,
    // so -7 gives "000000-7".
    return QString::number(value).rightJustified(8, QLatin1Char('0'));
}

quint16 FrameChecksum(const QByteArray &body)
{
    quint32 sum = 0;
    // Bytes are summed as unsigned, so a character above 0x7F adds 128..255 rather than a negative
    // amount.
    for (char c : body)
        sum += static_cast<uint8_t>(c);
    return static_cast<quint16>(sum & 0xFFFF);
}

QByteArray BuildCommandLine(int number, const QByteArray &text)
{
    const QByteArray body = IntToStrZ8(number).toLatin1() + ' ' + text;
    // The checksum covers the number, the blank and the text. For example, number 0 and text "A"
    // give the body "00000000 A", whose sum is 8*48 + 32 + 65 = 481, so the frame is ":00000000 A
    // 481;".
    const QByteArray sum = QByteArray::number(FrameChecksum(body)).rightJustified(8, ' ');
    return ':' + body + ' ' + sum + ';';
}

uint8_t AddressByteFromText(const QString &text)
{
    static const char *const names[] = {"00", "01", "02", "03", "04", "05"};
    for (uint8_t i = 0; i < 6; ++i)
        if (text == QLatin1String(names[i]))
            return i;
    // Unknown texts fall back to address 0, not 1; this includes an empty box and "1" without its
    // leading zero.
    return 0;
}

bool AnswerHasRecId(const QByteArray &answer)
{
    // Counting from 0 with the ":" at index 0, bytes 10..15 are compared. An answer shorter than
    // 16 bytes cannot hold them and never matches.
    return answer.size() >= 16 && answer.mid(10, 6) == "REC_ID";
}

QByteArray CommandBytes(const QString &text)
{
    return text.toLatin1();
}

QString WrSnglUidText(const QString &addr, const QString &data)
{
    return QStringLiteral("WR_SNGL_UID ") + addr + QLatin1Char(' ') + data;
}

QString Wr8SnglUidText(const QString &addr, const QString &data)
{
    return QStringLiteral("WR8_SNGL_UID ") + addr + QLatin1Char(' ') + data;
}

QString RdSnglUidText(const QString &addr)
{
    return QStringLiteral("RD_SNGL_UID ") + addr;
}

QString RdCurrentUidText(const QString &addr, const QString &uid)
{
    // The double blanks are part of the command text as sent, so they count towards the frame's
    // checksum.
    return QStringLiteral("RD_CURRENT_UID ") + addr + QStringLiteral("  ") + uid;
}

QString WrCurrentUidText(const QString &addr, const QString &data, const QString &uid)
{
    return QStringLiteral("WR_CURRENT_UID ") + addr + QStringLiteral("  ") + data + QStringLiteral("  ") + uid;
}

QString Wr8CurrentUidText(const QString &addr, const QString &data, const QString &uid)
{
    return QStringLiteral("WR8_CURRENT_UID ") + addr + QStringLiteral("  ") + data + QStringLiteral("  ") + uid;
}

QString CollisionArbitrationText(const QString &n, const QString &x, const QString &y)
{
    return QStringLiteral("COLLISION_ARBITRATION ") + n + QStringLiteral("  ") + x + QStringLiteral("  ") + y;
}

QByteArray SaveFileText(const qint16 *words, int count)
{
    QByteArray out;
    out.reserve(28 + count * 9);
    out += "DATA FROM BLACKFIN MEMORY\r\n";
    for (int i = 0; i < count; ++i) {
        out += ' ';
        // Words are written as signed decimals, so 0xFFFF appears as -1. For example, words {5,
        // -1} give " 5,\r\n -1,\r\n" after the header line.
        out += QByteArray::number(words[i]);
        out += ",\r\n";
    }
    return out;
}

} // namespace srv
