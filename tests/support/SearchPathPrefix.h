#pragma once

#include <QByteArray>
#include <QString>

// Puts a directory first on the search path for the lifetime of the guard.
class SearchPathPrefix
{
public:
    explicit SearchPathPrefix(const QString &directory);
    ~SearchPathPrefix();

    SearchPathPrefix(const SearchPathPrefix &) = delete;
    SearchPathPrefix &operator=(const SearchPathPrefix &) = delete;

private:
    QByteArray saved;
};
