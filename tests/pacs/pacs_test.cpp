// Server addresses, UIDs as file names and the retrieve folder's undo.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pacs/instance_folder.h"
#include "pacs/server.h"
#include "tests/common/test_temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(ServerAddress, ReadsDimseAndWebAddresses)
{
    Server server;
    std::string error;
    ASSERT_TRUE(server_from_address("dimse://ORTHANC@127.0.0.1:4242", server, error)) << error;
    EXPECT_EQ(server.protocol, ServerProtocol::dimse);
    EXPECT_EQ(server.called_ae, "ORTHANC");
    EXPECT_EQ(server.calling_ae, "VELMOR");
    EXPECT_EQ(server.host, "127.0.0.1");
    EXPECT_EQ(server.port, 4242);

    ASSERT_TRUE(server_from_address("dimse://ME:PACS@archive", server, error)) << error;
    EXPECT_EQ(server.calling_ae, "ME");
    EXPECT_EQ(server.called_ae, "PACS");
    EXPECT_EQ(server.port, 104);

    ASSERT_TRUE(server_from_address("https://alice:pw@pacs.example/dicom-web/", server, error)) << error;
    EXPECT_EQ(server.protocol, ServerProtocol::dicomweb);
    EXPECT_EQ(server.base_url, "https://pacs.example/dicom-web");
    EXPECT_EQ(server.user, "alice");
    EXPECT_EQ(server.password, "pw");
    EXPECT_EQ(server_label(server), "PACS https://pacs.example/dicom-web") << "no password in messages";
}

TEST(ServerAddress, RefusesWhatNamesNoServer)
{
    Server server;
    std::string error;
    for (const char* address : {"ftp://host", "dimse://host:104", "dimse://AE@host:70000", "dimse://AE@:104",
                                "dimse://SEVENTEEN_CHARACTER@h", "http://", "CT_small.dcm"}) {
        error.clear();
        EXPECT_FALSE(server_from_address(address, server, error)) << address;
        EXPECT_FALSE(error.empty()) << address;
    }
}

TEST(Uid, OnlyValidUidsNameFiles)
{
    EXPECT_TRUE(is_valid_uid("1.2.840.10008.5.1.4.1.1.2"));
    EXPECT_TRUE(is_valid_uid("0.1"));
    for (const char* uid : {"", "1..2", "1.2.", ".1", "1.02", "../../etc/passwd", "1.2/3", "1.2 ",
                            "1.2345678901234567890123456789012345678901234567890123456789012345"})
        EXPECT_FALSE(is_valid_uid(uid)) << uid;
}

TEST(InstanceFolder, KeepsWholeFilesUnderTheirUidAndUndoesAFailedRetrieve)
{
    const fs::path folder = test_temp_dir();
    std::ofstream(folder / "mine.dcm") << "not the retrieve's";
    {
        InstanceFolder files(folder.string());
        std::string path, error;
        ASSERT_TRUE(files.write("first", "1.2.3", path, error)) << error;
        EXPECT_EQ(path, (folder / "1.2.3.dcm").string());
        EXPECT_FALSE(files.write("evil", "../escape", path, error));
        EXPECT_FALSE(error.empty());
        const std::string half = files.temporary_path();
        std::ofstream(half) << "half";
        EXPECT_EQ(names_in(folder).size(), 3u);
    } // neither finished nor kept: all of it goes
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"mine.dcm"});

    InstanceFolder files(folder.string());
    std::string path, error;
    ASSERT_TRUE(files.write("second", "1.2.4", path, error)) << error;
    std::ofstream(files.temporary_path()) << "half";
    files.finish();
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"1.2.4.dcm", "mine.dcm"}));

    // Retrieved again and cancelled: the copy it replaced is not lost.
    InstanceFolder again(folder.string());
    ASSERT_TRUE(again.write("second again", "1.2.4", path, error)) << error;
    ASSERT_TRUE(again.write("third", "1.2.5", path, error)) << error;
    again.discard();
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"1.2.4.dcm", "mine.dcm"}));
}

TEST(InstanceFolder, ReadsTheInstanceUidFromTheFileMeta)
{
    std::string file(128, '\0');
    file += "DICM";
    auto element = [&](uint16_t element_number, const char* vr, std::string value) {
        file += std::string{2, 0} + char(element_number & 0xff) + char(element_number >> 8) + vr;
        file += char(value.size() & 0xff);
        file += char(value.size() >> 8);
        file += value;
    };
    element(2, "UI", "1.2.840.10008.5.1.4.1.1.2");
    element(3, "UI", std::string("1.2.3.4\0", 8));
    EXPECT_EQ(sop_instance_uid_of(file), "1.2.3.4");
    EXPECT_EQ(sop_instance_uid_of(file.substr(0, file.size() - 3)), "") << "a value past the end";
    EXPECT_EQ(sop_instance_uid_of("no DICOM here"), "");
}
