#include "common/Gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace station {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);  // iconv_open's failure

// One converter per thread and direction: an iconv_t carries shift state and must not be shared.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (m_cd != kNoConverter) {
            iconv_close(m_cd);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool isValid() const { return m_cd != kNoConverter; }

    // Converts one run of input. Gives false with errno set on the first failure; the pointers
    // then mark how far the conversion got.
    bool convert(const char*& in, size_t& inLeft, QByteArray& out) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);  // fresh state for every call
        char buffer[1024];
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            char* inPtr = const_cast<char*>(in);
            const size_t rc = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            const int savedErrno = errno;
            in = inPtr;
            out.append(buffer, qsizetype(sizeof buffer - outLeft));
            if (rc == size_t(-1) && savedErrno != E2BIG) {
                errno = savedErrno;
                return false;
            }
        }
        return true;
    }

private:
    iconv_t m_cd;
};

Converter& ToGbkConverter() {
    thread_local Converter converter("GBK", "UTF-8");
    return converter;
}

Converter& FromGbkConverter() {
    thread_local Converter converter("UTF-8", "GBK");
    return converter;
}

// Length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
size_t Utf8Length(unsigned char lead) {
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

}  // namespace

QByteArray ToGbk(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    Converter& converter = ToGbkConverter();
    if (!converter.isValid()) {
        return out;
    }
    const char* in = utf8.constData();
    size_t inLeft = size_t(utf8.size());
    while (!converter.convert(in, inLeft, out)) {
        // EILSEQ: a character without a GBK form; EINVAL cannot happen on valid UTF-8.
        out.append('?');
        const size_t skip = std::min(Utf8Length(static_cast<unsigned char>(*in)), inLeft);
        in += skip;
        inLeft -= skip;
    }
    return out;
}

QString FromGbk(const QByteArray& gbk) {
    QByteArray utf8;
    utf8.reserve(gbk.size() * 3 / 2 + 4);
    Converter& converter = FromGbkConverter();
    if (!converter.isValid()) {
        return QString();
    }
    const char* in = gbk.constData();
    size_t inLeft = size_t(gbk.size());
    while (!converter.convert(in, inLeft, utf8)) {
        // EILSEQ or a truncated pair at the end (EINVAL): one replacement for the first byte,
        // then go on, so that an ASCII byte after a bad lead byte is still read.
        utf8.append("\xEF\xBF\xBD");
        ++in;
        --inLeft;
    }
    return QString::fromUtf8(utf8);
}

}  // namespace station
