// Another process holding the statistics database locked: opens the file, takes an exclusive
// lock and says "locked", then keeps it until its standard input closes (or a line arrives),
// rolls back and exits. Nothing in the file changes.
#include <sqlite3.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dblocker <database file>\n");
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::printf("error %s\n", db ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close_v2(db);
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    // Blocks until the test releases the lock, or goes away itself.
    std::getchar();
    sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    return 0;
}
