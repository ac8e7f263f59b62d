#pragma once

// Readers of the WORLD reference outputs in fixtures/world (see the README there): the inputs,
// the per-frame tables and the stored spectra.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qm::dsp::world::reference {

inline std::filesystem::path fixture_path(const std::string& name) {
    return std::filesystem::path(QM_DSP_TEST_FIXTURES) / "world" / name;
}

inline std::string read_bytes(const std::string& name) {
    std::ifstream in(fixture_path(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Little-endian raw values of type T (the machine's order: the tests run on little-endian
// hosts only).
template <typename T>
std::vector<T> read_raw(const std::string& name) {
    const std::string bytes = read_bytes(name);
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// A float32 input widened to float64, as the reference computation did.
inline std::vector<double> read_input(const std::string& name) {
    const std::vector<float> samples = read_raw<float>(name);
    return {samples.begin(), samples.end()};
}

// A CSV table with one header line: rows of numbers, and the column index of each name.
struct Table {
    std::vector<std::string> columns;
    std::vector<std::vector<double>> rows;

    std::size_t column(const std::string& name) const {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i] == name) {
                return i;
            }
        }
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
    double at(std::size_t row, const std::string& name) const { return rows[row][column(name)]; }
};

inline Table read_table(const std::string& name) {
    std::istringstream in(read_bytes(name));
    Table table;
    std::string line;
    std::getline(in, line);
    std::istringstream header(line);
    for (std::string cell; std::getline(header, cell, ',');) {
        table.columns.push_back(cell);
    }
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        std::vector<double> row;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) {
            row.push_back(std::stod(cell));
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

// One of the two analysed inputs with its tables.
struct Analysed {
    std::string name;
    std::vector<double> x;
    Table frames;
    Table dio;
    std::vector<double> envelope_every64;      // frames × 33 bins: 0, 64, …, 2048
    std::vector<double> aperiodicity_every64;  // the same layout

    std::size_t frame_count() const { return frames.rows.size(); }
    double time_s(std::size_t k) const { return frames.at(k, "time_s"); }
};

inline Analysed read_analysed(const std::string& name) {
    return {name,
            read_input(name + "_48k.f32"),
            read_table(name + "_frames.csv"),
            read_table(name + "_dio.csv"),
            read_raw<double>(name + "_cheaptrick_every64.f64"),
            read_raw<double>(name + "_d4c_every64.f64")};
}

inline std::vector<Analysed> analysed_inputs() {
    return {read_analysed("vowel120"), read_analysed("speech_male")};
}

constexpr std::size_t kStoredBins = 33;  // bins 0, 64, …, 2048 of a 4096-point spectrum
constexpr std::size_t kBins = 2049;

}  // namespace qm::dsp::world::reference
