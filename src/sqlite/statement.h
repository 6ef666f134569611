#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace Sqlite {

class Database;

// One prepared statement, finalized when the object goes away (also while an exception
// passes). Parameter and column indexes follow SQLite: parameters from 1, columns from 0.
class Statement
{
public:
    // Prepares aSql on the connection; throws database_error when it cannot.
    Statement(const Database& aDatabase, const QByteArray& aSql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int aIndex, qint64 aValue);
    void bind(int aIndex, double aValue);
    void bindNull(int aIndex);

    // Takes one step: true when a row is ready to read, false when the statement is done.
    // Throws database_error on any other outcome.
    bool executeStep();
    // Runs a statement that yields no rows to its end.
    void exec();
    // Ready to bind and run again; its read lock, if any, is let go.
    void reset();

    qint64 columnInt64(int aIndex) const;
    double columnDouble(int aIndex) const;
    bool isColumnNull(int aIndex) const;
    QByteArray columnText(int aIndex) const;

private:
    struct Finalizer
    {
        void operator()(sqlite3_stmt* aStatement) const noexcept;
    };

    void check(int aResult) const;

    sqlite3* m_handle;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_statement;
};

} // namespace Sqlite
