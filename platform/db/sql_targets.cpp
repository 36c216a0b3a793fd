#include "platform/db/sql_targets.h"

#include <QByteArrayList>
#include <QString>

#include <cctype>
#include <vector>

namespace kwa::db {

namespace {

struct Token
{
    enum Kind
    {
        Word,   // a bare word: a keyword or a name
        Quoted, // "name", `name` or [name]
        Literal,
        Punct,
    };
    Kind kind;
    QByteArray text; // a word in capitals, a quoted name without its quotes
    QByteArray name; // a word as written
};

bool isWordChar(char c)
{
    return std::isalnum(uchar(c)) || c == '_' || c == '$' || uchar(c) >= 0x80;
}

std::vector<Token> tokenize(const QByteArray &sql)
{
    std::vector<Token> tokens;
    const qsizetype size = sql.size();
    qsizetype at = 0;
    const auto quotedUntil = [&](char close) {
        // From just past the opening quote; a doubled closing quote stands
        // for itself.
        QByteArray text;
        for (; at < size; ++at) {
            if (sql[at] == close) {
                if (at + 1 < size && sql[at + 1] == close) {
                    ++at;
                } else {
                    ++at;
                    break;
                }
            }
            text += sql[at];
        }
        return text;
    };
    while (at < size) {
        const char c = sql[at];
        if (std::isspace(uchar(c))) {
            ++at;
        } else if (c == '-' && at + 1 < size && sql[at + 1] == '-') {
            while (at < size && sql[at] != '\n')
                ++at;
        } else if (c == '/' && at + 1 < size && sql[at + 1] == '*') {
            const qsizetype end = sql.indexOf("*/", at + 2);
            at = end < 0 ? size : end + 2;
        } else if (c == '\'') {
            ++at;
            quotedUntil('\'');
            tokens.push_back({Token::Literal, {}, {}});
        } else if (c == '"' || c == '`') {
            ++at;
            const QByteArray text = quotedUntil(c);
            tokens.push_back({Token::Quoted, text, text});
        } else if (c == '[') {
            ++at;
            const QByteArray text = quotedUntil(']');
            tokens.push_back({Token::Quoted, text, text});
        } else if (c == '$' && (tokens.empty() || tokens.back().kind != Token::Word)) {
            // A string between dollar quotes ($$ ... $$, $tag$ ... $tag$),
            // or a parameter ($1).
            qsizetype end = at + 1;
            while (end < size && (std::isalnum(uchar(sql[end])) || sql[end] == '_'))
                ++end;
            if (end < size && sql[end] == '$' && !std::isdigit(uchar(sql[at + 1]))) {
                const QByteArray tag = sql.mid(at, end + 1 - at);
                const qsizetype close = sql.indexOf(tag, end + 1);
                at = close < 0 ? size : close + tag.size();
                tokens.push_back({Token::Literal, {}, {}});
            } else {
                at = end;
                tokens.push_back({Token::Literal, {}, {}});
            }
        } else if (isWordChar(c)) {
            const qsizetype from = at;
            while (at < size && isWordChar(sql[at]))
                ++at;
            const QByteArray word = sql.mid(from, at - from);
            tokens.push_back({Token::Word, word.toUpper(), word});
        } else {
            tokens.push_back({Token::Punct, QByteArray(1, c), {}});
            ++at;
        }
    }
    return tokens;
}

} // namespace

SqlTargets sqlTargets(const QByteArray &sql)
{
    const std::vector<Token> tokens = tokenize(sql);
    const auto count = tokens.size();
    const auto word = [&](size_t i) -> QByteArray {
        return i < count && tokens[i].kind == Token::Word ? tokens[i].text : QByteArray();
    };
    const auto isName = [&](size_t i) {
        return i < count && (tokens[i].kind == Token::Word || tokens[i].kind == Token::Quoted);
    };
    const auto nameText = [&](size_t i) {
        return QString::fromUtf8(tokens[i].kind == Token::Word ? tokens[i].name : tokens[i].text);
    };

    SqlTargets targets;
    const auto add = [](QStringList &list, const QString &name) {
        if (!name.isEmpty() && !list.contains(name, Qt::CaseInsensitive))
            list.append(name);
    };
    // The table named from token i on: its last part when qualified.
    const auto target = [&](size_t i) {
        if (!isName(i))
            return;
        for (; i + 2 < count && tokens[i + 1].kind == Token::Punct && tokens[i + 1].text == "." && isName(i + 2);
             i += 2) { }
        add(targets.written, nameText(i));
    };
    // Words that follow UPDATE where it is no change of a table: FOR UPDATE
    // [OF ...|NOWAIT|SKIP LOCKED], ON UPDATE CASCADE|SET ...|RESTRICT|NO
    // ACTION, DO UPDATE SET, a trigger's AFTER UPDATE OF|ON.
    static const QByteArrayList notAfterUpdate {"SET", "OF", "ON", "CASCADE", "RESTRICT", "NO", "NOWAIT", "SKIP"};

    for (size_t i = 0; i < count; ++i) {
        const QByteArray &w = tokens[i].kind == Token::Word ? tokens[i].text : QByteArray();
        if (w == "INSERT") {
            // INSERT [OR <conflict>] INTO
            for (size_t j = i + 1; j < count && j <= i + 3; ++j) {
                if (word(j) == "INTO") {
                    target(j + 1);
                    break;
                }
            }
        } else if ((w == "REPLACE" || w == "MERGE") && word(i + 1) == "INTO") {
            target(i + 2);
        } else if (w == "DELETE" && word(i + 1) == "FROM") {
            target(word(i + 2) == "ONLY" ? i + 3 : i + 2);
        } else if (w == "UPDATE") {
            size_t j = i + 1;
            if (word(j) == "OR")
                j += 2;
            if (word(j) == "ONLY")
                ++j;
            if (isName(j) && (tokens[j].kind == Token::Quoted || !notAfterUpdate.contains(tokens[j].text)))
                target(j);
        }
    }

    // A plain read, a change whose target the words give, transaction
    // control and settings of the session write nothing else.
    static const QByteArrayList plain {"SELECT", "VALUES", "WITH", "INSERT", "REPLACE", "UPDATE", "DELETE", "MERGE",
        "BEGIN", "START", "COMMIT", "END", "ROLLBACK", "ABORT", "SAVEPOINT", "RELEASE", "SET", "SHOW", "RESET",
        "PRAGMA", "EXPLAIN", "DEALLOCATE", "LISTEN", "UNLISTEN", "NOTIFY"};
    // Each statement of the text by itself (a trigger's body, whose
    // statements end in ";" too, is taken as statements of its own, which
    // holds as much).
    static const QByteArrayList qualifiers {"OR", "REPLACE", "TEMP", "TEMPORARY", "UNLOGGED", "GLOBAL", "LOCAL"};
    static const QByteArrayList made {"TABLE", "VIEW", "SEQUENCE", "SCHEMA", "TYPE", "FUNCTION"};
    bool onlyMade = true;
    for (size_t from = 0; from < count;) {
        size_t end = from;
        while (end < count && !(tokens[end].kind == Token::Punct && tokens[end].text == ";"))
            ++end;
        const QByteArray leading = word(from);
        if (end > from && !plain.contains(leading)) {
            targets.structural = true;
            size_t i = from + 1;
            if (leading == "CREATE") {
                while (qualifiers.contains(word(i)))
                    ++i;
            }
            onlyMade = onlyMade && leading == "CREATE" && made.contains(word(i));
            for (i = from; i < end; ++i) {
                if (!isName(i))
                    continue;
                const QString name = nameText(i);
                add(targets.named, name);
                // An index is named after its table: "Table$Index".
                if (const qsizetype dollar = name.indexOf(QLatin1Char('$')); dollar > 0)
                    add(targets.named, name.left(dollar));
            }
        }
        from = end + 1;
    }
    targets.makesNew = targets.structural && onlyMade;
    return targets;
}

} // namespace kwa::db
