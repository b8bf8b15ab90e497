#include "updater/extract_tar_gz.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/support/file_text.h"
#include "tests/support/tar_builder.h"
#include "tests/support/temp_dir.h"
#include "updater/package_file.h"
#include "updater/version.h"

namespace {

namespace fs = std::filesystem;
using vx7::testing::gzip;
using vx7::testing::readFileText;
using vx7::testing::tarArchive;
using vx7::testing::TarEntry;
using vx7::updater::CompressedInput;
using vx7::updater::extractTarGz;

std::string failure(const std::vector<uint8_t>& package, const fs::path& target, std::stop_token stop = {})
{
    try {
        extractTarGz(package, target, stop);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// A package of one file of bytes that do not compress, sized so that its gzip stream is exactly
// `size` bytes long, and the archive's end blocks after the file.
struct SizedPackage {
    std::string data;
    std::vector<uint8_t> bytes;
};

SizedPackage packageOfSize(std::size_t size, int endBlocks)
{
    auto make = [endBlocks](const std::string& data) {
        return SizedPackage{data, gzip(tarArchive({{.name = "vx7.exe", .data = data}}, endBlocks))};
    };
    // The stream grows by about a byte for each byte of the file, but skips a size now and then:
    // other bytes give other sizes.
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::mt19937 random(seed);
        std::string noise(size + 4096, '\0');
        for (auto& byte : noise) {
            byte = static_cast<char>(random());
        }
        auto first = make(noise.substr(0, size - 1024));
        auto estimate = size - 1024 + size - first.bytes.size();
        for (std::size_t step = 0; step < 64; ++step) {
            auto length = step % 2 == 0 ? estimate + step / 2 : estimate - (step + 1) / 2;
            auto package = make(noise.substr(0, length));
            if (package.bytes.size() == size) {
                return package;
            }
        }
    }
    throw std::runtime_error("no package of " + std::to_string(size) + " bytes");
}

// The package handed over in pieces of that size.
CompressedInput inPieces(std::span<const uint8_t> package, std::size_t size)
{
    return [package, size, offset = std::size_t{0}]() mutable {
        auto piece = package.subspan(offset, std::min(size, package.size() - offset));
        offset += piece.size();
        return piece;
    };
}

class ExtractTarGz : public ::testing::Test {
protected:
    vx7::testing::TempDir temp_;
    fs::path target_ = temp_.path() / "updates" / "1.2.3.4";

    void SetUp() override { fs::create_directories(target_.parent_path()); }
    // Nothing but the parent folder is left: no target, no staging folder.
    void expectNothingWritten() const
    {
        EXPECT_TRUE(fs::is_empty(target_.parent_path()));
        EXPECT_EQ(std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()), 1);
    }
};

TEST_F(ExtractTarGz, WritesFilesAndFoldersWithTheirModeBits)
{
    std::string big(513, 'x');
    auto package = gzip(tarArchive({
        {.name = "bin/vx7.exe", .data = "#!/bin/sh\n", .mode = 04777},
        {.name = "data", .type = '5', .mode = 0755},
        {.name = "data/empty.txt", .data = ""},
        {.name = "block.bin", .data = std::string(512, 'b')},
        {.name = "big.bin", .data = big},
        {.name = "long.txt", .data = "long", .prefix = "very/deep"},
        {.name = "./dot.txt", .data = "dot", .type = '\0'},
    }));
    extractTarGz(package, target_, {});
    EXPECT_EQ(readFileText(target_ / "bin" / "vx7.exe"), "#!/bin/sh\n");
    EXPECT_EQ(fs::status(target_ / "bin" / "vx7.exe").permissions(), static_cast<fs::perms>(0755));
    EXPECT_EQ(fs::status(target_ / "data" / "empty.txt").permissions(), static_cast<fs::perms>(0644));
    EXPECT_EQ(fs::file_size(target_ / "data" / "empty.txt"), 0u);
    EXPECT_EQ(readFileText(target_ / "block.bin"), std::string(512, 'b'));
    EXPECT_EQ(readFileText(target_ / "big.bin"), big);
    EXPECT_EQ(readFileText(target_ / "very" / "deep" / "long.txt"), "long");
    EXPECT_EQ(readFileText(target_ / "dot.txt"), "dot");
    EXPECT_EQ(std::distance(fs::directory_iterator(target_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(ExtractTarGz, ReplacesAnEarlierFolderOfTheSameVersion)
{
    fs::create_directories(target_);
    std::ofstream(target_ / "stale.txt") << "old";
    extractTarGz(gzip(tarArchive({{.name = "vx7.exe", .data = "new"}})), target_, {});
    EXPECT_FALSE(fs::exists(target_ / "stale.txt"));
    EXPECT_EQ(readFileText(target_ / "vx7.exe"), "new");
}

TEST_F(ExtractTarGz, AnArchiveThatBeginsWithItsEndCreatesNothing)
{
    extractTarGz(gzip(tarArchive({})), target_, {});
    expectNothingWritten();
}

// The ways the update service's reads may fall over a package: in pieces of a few sizes (the
// service reads its package file in pieces of 64 KiB), in two pieces split just before the
// trailer, within it or before its last byte, whole in memory and from the service's own file.
struct ReadWay {
    std::string how;
    std::function<void(const std::vector<uint8_t>&, const fs::path&)> read;
};

std::vector<ReadWay> readWays()
{
    std::vector<ReadWay> ways;
    for (std::size_t size : {1, 7, 4093, 65536}) {
        ways.push_back({"in pieces of " + std::to_string(size) + " bytes",
                        [size](const std::vector<uint8_t>& package, const fs::path& target) {
                            extractTarGz(inPieces(package, size), target, {},
                                         vx7::updater::unpackedSizeLimit(package.size()));
                        }});
    }
    for (std::size_t last : {8, 4, 1}) {
        ways.push_back({"split before the last " + std::to_string(last) + " bytes",
                        [last](const std::vector<uint8_t>& package, const fs::path& target) {
                            std::span<const uint8_t> whole(package);
                            auto at = package.size() - std::min(last, package.size());
                            const std::span<const uint8_t> pieces[] = {whole.first(at), whole.subspan(at), {}};
                            auto next = [&, given = std::size_t{0}]() mutable {
                                return pieces[std::min(given++, std::size_t{2})];
                            };
                            extractTarGz(next, target, {}, vx7::updater::unpackedSizeLimit(package.size()));
                        }});
    }
    ways.push_back({"whole, in memory", [](const std::vector<uint8_t>& package, const fs::path& target) {
                        extractTarGz(package, target, {});
                    }});
    ways.push_back({"from the service's package file", [](const std::vector<uint8_t>& package, const fs::path& target) {
                        vx7::updater::PackageFile file(target.parent_path(), vx7::updater::Version("1.2.3.4"));
                        file.write(package);
                        extractTarGz(file.reader(), target, {}, vx7::updater::unpackedSizeLimit(package.size()));
                    }});
    return ways;
}

std::string verdict(const ReadWay& way, const std::vector<uint8_t>& package, const fs::path& target)
{
    try {
        way.read(package, target);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Where the gzip trailer falls among the reads decides nothing: an archive that stops after a
// single zero block is cut short whichever way it is read, and one with the two that tar writes is
// whole whichever way.
TEST_F(ExtractTarGz, TheVerdictOnAPackageIsTheSameHoweverItsReadsFall)
{
    constexpr std::size_t boundary = 65536;
    constexpr std::size_t trailer = 8;
    const struct {
        const char* where;
        std::size_t size;
    } placements[] = {
        {"trailer before the 64 KiB boundary", boundary},
        {"trailer across the 64 KiB boundary", boundary + trailer / 2},
        {"trailer after the 64 KiB boundary", boundary + trailer},
    };
    for (int endBlocks : {1, 2}) {
        for (const auto& placement : placements) {
            auto package = packageOfSize(placement.size, endBlocks);
            for (const auto& way : readWays()) {
                SCOPED_TRACE(std::to_string(endBlocks) + " end blocks, " + placement.where + ", read " + way.how);
                auto said = verdict(way, package.bytes, target_);
                if (endBlocks == 1) {
                    EXPECT_EQ(said, "Unexpected end of archive");
                    expectNothingWritten();
                } else {
                    EXPECT_EQ(said, "");
                    EXPECT_EQ(readFileText(target_ / "vx7.exe"), package.data);
                }
                fs::remove_all(target_);
            }
        }
    }
}

// The gzip stream has ended only once its trailer has been read and checked, also when the
// archive's end blocks came before it: a package whose trailer is damaged, cut or missing, or
// that has bytes after its stream, is refused however its reads fall, and nothing is written.
TEST_F(ExtractTarGz, APackageWhoseStreamIsDamagedAfterTheArchiveIsRefusedHoweverItsReadsFall)
{
    // The trailer across the 64 KiB boundary.
    auto good = packageOfSize(65536 + 4, 2);
    auto changed = [&](const std::function<void(std::vector<uint8_t>&)>& change) {
        auto bytes = good.bytes;
        change(bytes);
        return bytes;
    };
    auto trailerAt = good.bytes.size() - 8;
    const struct {
        const char* what;
        std::vector<uint8_t> package;
        std::string expected;
    } cases[] = {
        {"good", good.bytes, ""},
        {"wrong CRC", changed([&](auto& bytes) { bytes[trailerAt] ^= 0x01; }),
         "Decompression error: incorrect data check"},
        {"wrong length", changed([&](auto& bytes) { bytes[trailerAt + 4] ^= 0x01; }),
         "Decompression error: incorrect length check"},
        {"cut trailer", changed([&](auto& bytes) { bytes.resize(bytes.size() - 3); }),
         "Decompression error: unexpected end of compressed data"},
        {"no trailer", changed([&](auto& bytes) { bytes.resize(trailerAt); }),
         "Decompression error: unexpected end of compressed data"},
        {"a byte after the stream", changed([](auto& bytes) { bytes.push_back(0); }),
         "Decompression error: data after the end of the compressed stream"},
        // Part of the one stream, read and checked after the archive's end, never unpacked.
        {"another member after the archive", changed([](auto& bytes) {
             auto second = gzip(tarArchive({{.name = "extra.txt", .data = "extra"}}));
             bytes.insert(bytes.end(), second.begin(), second.end());
         }),
         ""},
        {"another member with a damaged trailer after the archive", changed([](auto& bytes) {
             auto second = gzip(tarArchive({{.name = "extra.txt", .data = "extra"}}));
             second[second.size() - 8] ^= 0x01;
             bytes.insert(bytes.end(), second.begin(), second.end());
         }),
         "Decompression error: incorrect data check"},
    };
    auto ways = readWays();
    for (const auto& c : cases) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(c.what) + ", read " + way.how);
            EXPECT_EQ(verdict(way, c.package, target_), c.expected);
            if (c.expected.empty()) {
                EXPECT_EQ(readFileText(target_ / "vx7.exe"), good.data);
                EXPECT_FALSE(fs::exists(target_ / "extra.txt"));
                fs::remove_all(target_);
            } else {
                expectNothingWritten();
            }
        }
    }
}

// A package of several gzip members, as gzip writes when its outputs are joined: one stream
// whose archive runs on across the members, each member's trailer checked. What follows the last
// member and begins none is refused as any bytes after the stream, zero padding too: the package
// is ours and built whole, so such bytes are damage, and nothing would ever read them.
struct Members {
    std::vector<uint8_t> package;
    // Where each member's trailer begins.
    std::vector<std::size_t> trailers;
};

Members inMembers(const std::vector<uint8_t>& tar, std::size_t count)
{
    Members members;
    for (std::size_t part = 0; part < count; ++part) {
        // Cut anywhere, not at a block's end.
        auto from = tar.begin() + static_cast<std::ptrdiff_t>(tar.size() * part / count);
        auto to = tar.begin() + static_cast<std::ptrdiff_t>(tar.size() * (part + 1) / count);
        auto member = gzip(std::vector<uint8_t>(from, to));
        members.package.insert(members.package.end(), member.begin(), member.end());
        members.trailers.push_back(members.package.size() - 8);
    }
    return members;
}

TEST_F(ExtractTarGz, APackageOfSeveralMembersIsOneStreamWithEachTrailerCheckedHoweverItsReadsFall)
{
    std::mt19937 random(7);
    std::string data(150000, '\0');
    for (auto& byte : data) {
        byte = static_cast<char>(random());
    }
    auto tar = tarArchive({{.name = "vx7.exe", .data = data}});
    struct Case {
        std::string what;
        std::vector<uint8_t> package;
        std::string expected;
    };
    const std::string after = "Decompression error: data after the end of the compressed stream";
    std::vector<Case> cases;
    for (std::size_t count : {1, 2, 3}) {
        auto members = inMembers(tar, count);
        auto name = std::to_string(count) + " members";
        cases.push_back({name, members.package, ""});
        for (std::size_t member = 0; member < count; ++member) {
            for (auto [field, at, expected] : {std::tuple("CRC", 0, "incorrect data check"),
                                               std::tuple("length", 4, "incorrect length check")}) {
                auto damaged = members.package;
                damaged[members.trailers[member] + static_cast<std::size_t>(at)] ^= 0x01;
                cases.push_back({name + ", the " + field + " of member " + std::to_string(member + 1) + " damaged",
                                 damaged, std::string("Decompression error: ") + expected});
            }
        }
        for (std::size_t zeros : {1, 2, 512}) {
            auto padded = members.package;
            padded.resize(padded.size() + zeros, 0);
            cases.push_back({name + " and " + std::to_string(zeros) + " zero bytes", padded, after});
        }
        auto begun = members.package;
        begun.insert(begun.end(), {0x1f, 0x8b});
        cases.push_back({name + " and the beginning of another", begun, after});
    }
    // An empty member among the others is a member like any.
    auto withEmpty = inMembers(tar, 2);
    auto empty = gzip({});
    withEmpty.package.insert(withEmpty.package.begin() + static_cast<std::ptrdiff_t>(withEmpty.trailers[0] + 8),
                             empty.begin(), empty.end());
    cases.push_back({"an empty member between two", withEmpty.package, ""});

    auto ways = readWays();
    for (const auto& c : cases) {
        for (const auto& way : ways) {
            SCOPED_TRACE(c.what + ", read " + way.how);
            EXPECT_EQ(verdict(way, c.package, target_), c.expected);
            if (c.expected.empty()) {
                EXPECT_EQ(readFileText(target_ / "vx7.exe"), data);
                fs::remove_all(target_);
            } else {
                expectNothingWritten();
            }
        }
    }
}

// What tar writes after the end blocks (zeros up to a whole record) is read and counted like
// the rest of the archive: a package that pads itself out to a bomb is stopped at the limit.
TEST_F(ExtractTarGz, WhatFollowsTheEndBlocksCountsTowardsTheUnpackedSize)
{
    auto tar = tarArchive({{.name = "a.txt", .data = "a"}});
    tar.resize(10240, 0);
    extractTarGz(gzip(tar), target_, {}, 10240);
    EXPECT_EQ(readFileText(target_ / "a.txt"), "a");
    fs::remove_all(target_);

    tar.resize(tar.size() + (8 << 20), 0);
    try {
        extractTarGz(gzip(tar), target_, {}, 1 << 20);
        ADD_FAILURE() << "extracted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The archive unpacks to more than 1048576 bytes");
    }
    expectNothingWritten();
}

TEST_F(ExtractTarGz, RefusesArchivesThatAreNotPlainUstarAndLeavesNoFolder)
{
    auto gnu = std::string("ustar  \0", 8);
    const std::vector<uint8_t> valid = gzip(tarArchive({{.name = "a.txt", .data = "a"}}));
    const struct {
        const char* what;
        std::vector<uint8_t> package;
        std::string expected;
    } cases[] = {
        {"gnu magic", gzip(tarArchive({{.name = "a", .data = "a", .magicAndVersion = gnu}})),
         std::string("Invalid TAR Magic: ustar ", 25)},
        {"symbolic link", gzip(tarArchive({{.name = "a.txt", .data = "a"}, {.name = "link", .type = '2'}})),
         "Invalid TAR type: 2"},
        {"extended header", gzip(tarArchive({{.name = "pax", .data = "x", .type = 'x'}})), "Invalid TAR type: x"},
        {"parent folder", gzip(tarArchive({{.name = "../escape.txt", .data = "a"}})),
         "Invalid TAR entry name: ../escape.txt"},
        {"inner parent folder", gzip(tarArchive({{.name = "a/../../escape.txt", .data = "a"}})),
         "Invalid TAR entry name: a/../../escape.txt"},
        {"parent in prefix", gzip(tarArchive({{.name = "escape.txt", .data = "a", .prefix = ".."}})),
         "Invalid TAR entry name: ../escape.txt"},
        {"absolute", gzip(tarArchive({{.name = "/tmp/escape.txt", .data = "a"}})),
         "Invalid TAR entry name: /tmp/escape.txt"},
        {"backslash root", gzip(tarArchive({{.name = "\\escape.txt", .data = "a"}})),
         "Invalid TAR entry name: \\escape.txt"},
        {"drive", gzip(tarArchive({{.name = "C:escape.txt", .data = "a"}})), "Invalid TAR entry name: C:escape.txt"},
        {"no end block", gzip(tarArchive({{.name = "a.txt", .data = "a"}}, 0)), "Unexpected end of archive"},
        {"size without digits", [] {
             auto tar = tarArchive({{.name = "a.txt", .data = ""}});
             std::fill(tar.begin() + 124, tar.begin() + 135, ' ');
             return gzip(tar);
         }(), "invalid stoull argument"},
        {"zlib wrapper", [&] {
             auto tar = tarArchive({{.name = "a.txt", .data = "a"}});
             uLongf size = compressBound(tar.size());
             std::vector<uint8_t> out(size);
             compress(out.data(), &size, tar.data(), tar.size());
             out.resize(size);
             return out;
         }(), "Decompression error: incorrect header check"},
        {"cut gzip", std::vector<uint8_t>(valid.begin(), valid.end() - 20),
         "Decompression error: unexpected end of compressed data"},
        {"empty", {}, "Decompression error: unexpected end of compressed data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failure(c.package, target_), c.expected);
        expectNothingWritten();
    }
}

TEST_F(ExtractTarGz, DoesNotWriteThroughALinkPlantedInTheTarget)
{
    auto outside = temp_.path() / "outside.txt";
    std::ofstream(outside) << "keep";
    // An attacker's link in the staging folder's place is replaced, never followed.
    fs::create_directories(target_.parent_path() / ".1.2.3.4.partial");
    fs::create_symlink(outside, target_.parent_path() / ".1.2.3.4.partial" / "a.txt");
    extractTarGz(gzip(tarArchive({{.name = "a.txt", .data = "new"}})), target_, {});
    EXPECT_EQ(readFileText(outside), "keep");
    EXPECT_EQ(readFileText(target_ / "a.txt"), "new");
}

TEST_F(ExtractTarGz, StopsAtTheUnpackedSizeLimitBeforeWritingAnything)
{
    auto package = gzip(tarArchive({{.name = "a.txt", .data = std::string(100, 'a')},
                                     {.name = "b.txt", .data = std::string(600, 'b')}}));
    // Three headers (the end block's included) and the data.
    constexpr uint64_t unpacked = 3 * 512 + 100 + 600;
    try {
        extractTarGz(package, target_, {}, unpacked - 1);
        ADD_FAILURE() << "extracted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The archive unpacks to more than 2235 bytes");
    }
    expectNothingWritten();
    extractTarGz(package, target_, {}, unpacked);
    EXPECT_EQ(readFileText(target_ / "b.txt"), std::string(600, 'b'));

    EXPECT_EQ(vx7::updater::unpackedSizeLimit(1000), uint64_t{64} << 20);
    EXPECT_EQ(vx7::updater::unpackedSizeLimit(10 << 20), uint64_t{500} << 20);
}

TEST_F(ExtractTarGz, ACheckOfTheUnpackedFolderCanRefuseIt)
{
    auto package = gzip(tarArchive({{.name = "a.txt", .data = "a"}}));
    fs::path seen;
    EXPECT_THROW(extractTarGz(package, target_, {}, 1 << 20,
                              [&](const fs::path& folder) {
                                  seen = folder;
                                  EXPECT_EQ(readFileText(folder / "a.txt"), "a");
                                  throw std::runtime_error("refused");
                              }),
                 std::runtime_error);
    EXPECT_NE(seen, target_);
    expectNothingWritten();
}

TEST_F(ExtractTarGz, AStopEndsTheExtractionWithoutAFolder)
{
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(failure(gzip(tarArchive({{.name = "a.txt", .data = "a"}})), target_, stop.get_token()),
              "Decompression error: Operation cancelled");
    expectNothingWritten();
}

// Damaged archives: every byte flipped in turn and every cut at a block boundary give one of the
// reader's errors (or success), never a crash, and nothing outside the target folder.
TEST_F(ExtractTarGz, DamagedArchivesFailInOrder)
{
    auto tar = tarArchive({
        {.name = "bin/vx7.exe", .data = std::string(700, 'v'), .mode = 0755},
        {.name = "folder", .type = '5'},
        {.name = "folder/a.txt", .data = "a"},
    });
    auto sample = [&](const std::vector<uint8_t>& package) {
        failure(package, target_);
        // Only the parent folder's own entries: the target or nothing.
        for (const auto& entry : fs::directory_iterator(temp_.path())) {
            EXPECT_EQ(entry.path().filename(), "updates");
        }
        for (const auto& entry : fs::directory_iterator(target_.parent_path())) {
            EXPECT_EQ(entry.path(), target_);
        }
        std::error_code ignored;
        fs::remove_all(target_, ignored);
    };
    for (std::size_t cut = 0; cut <= tar.size(); cut += 512) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        sample(gzip(std::vector<uint8_t>(tar.begin(), tar.begin() + static_cast<std::ptrdiff_t>(cut))));
    }
    // Every byte of the first header; the fields that the reader reads in the others.
    std::vector<std::size_t> positions;
    for (std::size_t at = 0; at < 512; ++at) {
        positions.push_back(at);
    }
    for (std::size_t header : {1536u, 2048u}) {
        for (auto [from, to] : {std::pair(0, 2), std::pair(124, 136), std::pair(156, 157), std::pair(257, 265)}) {
            for (auto at = header + from; at < header + to; ++at) {
                positions.push_back(at);
            }
        }
    }
    for (auto at : positions) {
        auto damaged = tar;
        damaged[at] ^= 0xA5;
        sample(gzip(damaged));
    }
    auto package = gzip(tar);
    for (std::size_t at = 0; at < package.size(); ++at) {
        auto damaged = package;
        damaged[at] ^= 0x5A;
        sample(damaged);
    }
}

} // namespace
