#pragma once

// The store's three tables: the names the rows go to, the CSV files they are exported to, and
// how each is created.
namespace StoreTables {

// The store's file beside the executable.
inline constexpr char kFileName[] = "statistic.sqlite3";

struct Table
{
    const char* name;
    const char* csvFile;
    const char* createSql;
};

inline constexpr Table kAll[] = {
    {"temperature_1min", "temperature_1min.csv",
     "CREATE TABLE IF NOT EXISTS temperature_1min (timestamp INTEGER PRIMARY KEY UNIQUE NOT "
     "NULL,avg REAL, max REAL,min REAL);"},
    {"humidity_1min", "humidity_1min.csv",
     "CREATE TABLE IF NOT EXISTS humidity_1min (timestamp INTEGER PRIMARY KEY UNIQUE NOT "
     "NULL,avg REAL, max REAL,min REAL);"},
    {"pressure_1min", "pressure_1min.csv",
     "CREATE TABLE IF NOT EXISTS pressure_1min (timestamp INTEGER PRIMARY KEY UNIQUE NOT "
     "NULL,avg REAL, max REAL,min REAL);"},
};

} // namespace StoreTables
