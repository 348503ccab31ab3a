// The program's own sentences: written in English in the code, shown in the user's language
// through Qt's translations (language.h), each a whole sentence with places (%1, %2, %n) that
// a translation may put in any order. words/, the shells and the database access mark them
// with a tr() of their own context (the core gives kinds, which words/ writes):
//
//   struct Load { Q_DECLARE_TR_FUNCTIONS(Load) };
//   return Fill(Load::tr("cannot open the file: %1"), reason.texts[0]);
#pragma once

#include <QCoreApplication>
#include <QString>
#include <climits>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

namespace osmerin {

// An argument of a sentence, as Qt's arg() takes it.
inline QString SentenceArg(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline QString SentenceArg(const std::string& s) { return SentenceArg(std::string_view(s)); }
inline QString SentenceArg(const char* s) { return QString::fromUtf8(s); }
inline QString SentenceArg(const QString& s) { return s; }
template <std::integral N>
QString SentenceArg(N n) {
  return QString::number(n);
}

// `sentence`, as tr() gave it, with %1, %2... filled in at once, so that an argument that
// itself holds "%1" (a value of the file, a server's words) stays as it is.
template <typename... Args>
QString FillQ(const QString& sentence, const Args&... args) {
  if constexpr (sizeof...(Args) == 0)
    return sentence;
  else
    return sentence.arg(SentenceArg(args)...);
}
// The same, as UTF-8.
template <typename... Args>
std::string Fill(const QString& sentence, const Args&... args) {
  return FillQ(sentence, args...).toStdString();
}

// A count as tr() takes it for %n and the choice of plural form.
inline int Count(std::size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

}  // namespace osmerin
