/*
 * Runs downloads against a small HTTP server inside the test process and checks what reaches the
 * disk, what is refused and what a cancel leaves behind. The server answers from a map of paths
 * and notes the requests, so a test can also prove that nothing was asked for. NetLocation sets up
 * the download component alone; NetInstall adds an install tree whose file fetches its own
 * archive, and the last tests fetch a remote file list. The abort flag is global, so it is cleared
 * around each test. Server and client share one thread, so the server answers only while the
 * client lets the event loop run.
 */
#include "installer/net_install_location.h"

#include "installer/engine_routines.h"
#include "installer/install_file.h"
#include "installer/install_run.h"
#include "installer/kit_pages.h"
#include "installer/path_specifiers.h"
#include "tests/installer/archive_fixture.h"
#include "tests/installer/test_install.h"
#include "tests/support/qt_printers.h"
#include "tests/support/raised_message.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHostAddress>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

using namespace kwa::installer;

namespace {

// A small HTTP server in the test process: GET of a known path answers 200
// with the body, anything else 404 with a page.
class TestHttpServer
{
public:
    // Port 0 lets the system choose a free port, so parallel test runs do not collide.
    TestHttpServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied until
            // it returns null.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }

    // Keys are the paths as they stand in the request line: with the leading slash, case-sensitive
    // and still percent-encoded.
    QMap<QString, QByteArray> files;
    // Unknown paths are noted as well, so an empty list means that no complete request came in.
    QStringList requests;
    QList<QByteArray> authorizations;

private:
    void serve(QTcpSocket *socket)
    {
        // deleteLater waits for the event loop, because the socket is still emitting its signal at
        // this point.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A request may come in several pieces, so the bytes are gathered per socket until the
            // blank line that ends the headers.
            QByteArray &buffer = m_buffers[socket];
            buffer += socket->readAll();
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Splitting at \n leaves a \r on the lines, which trimmed() removes below. In "GET
            // /x.1 HTTP/1.1" the second word is the path; value() gives an empty one for a
            // malformed line instead of failing.
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QByteArray path = lines.value(0).split(' ').value(1);
            requests << QString::fromLatin1(path);
            for (const QByteArray &line : lines) {
                if (line.toLower().startsWith("authorization:"))
                    authorizations << line.trimmed();
            }
            // This ends the life of what buffer refers to, so buffer must not be used below; lines
            // and path hold their own copies.
            m_buffers.remove(socket);
            const auto it = files.constFind(QString::fromLatin1(path));
            QByteArray answer;
            if (it != files.cend()) {
                // A known file with no bytes still answers 200 with length 0, which differs from
                // the 404 of an unknown path.
                answer = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(it->size())
                    + "\r\nConnection: close\r\n\r\n" + *it;
            } else {
                const QByteArray page = "<html><body>404 Not Found</body></html>";
                answer = "HTTP/1.1 404 Not Found\r\nContent-Length: " + QByteArray::number(page.size())
                    + "\r\nConnection: close\r\n\r\n" + page;
            }
            socket->write(answer);
            // Qt closes the connection only after the waiting bytes are written, so the answer is
            // not cut off.
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

// Members are destroyed in reverse order, so form goes before server and the location it owns
// never outlives the server.
class NetLocation : public InstallerTest
{
protected:
    TestHttpServer server;
    QObject form;
    TNetInstallLocation *location = nullptr;

    void SetUp() override
    {
        SetNetAbort(false);
        location = new TNetInstallLocation(&form);
        location->setObjectName("Net");
        TLoginInformation login;
        login.Hostname = server.host();
        // The directory is given with a backslash; the request goes out as /kwa/files/ plus the
        // file name.
        login.Directory = "kwa\\files";
        location->SetLoginInformation(login);
    }
    void TearDown() override { SetNetAbort(false); }

    // The files in the local folder, hidden ones too.
    QStringList localFiles() const
    {
        // Listing the whole folder, not just the expected name, also shows a partial file left
        // under another name. A folder that does not exist gives an empty list.
        return QDir(root.file("dl")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(NetLocation, DownloadsIntoTheLocalFile)
{
    const QByteArray body = noise(300000);
    server.files["/kwa/files/data.1"] = body;
    QList<qint64> progress;
    location->OnDataReceived = [&](TCustomNetInstallLocation *, const QString &remote, const QByteArray &, qint64 total,
                                   qint64 read, qint64) {
        // The handler gets the name as passed to Download, without the directory of the login.
        EXPECT_EQ(remote, "data.1");
        EXPECT_EQ(total, body.size());
        progress << read;
    };
    TDownloadCheck check;
    check.Size = body.size();
    check.SHA256 = sha256(body);
    ASSERT_TRUE(location->Download("data.1", "C:\\dl\\data.1", &check));
    EXPECT_EQ(read("C:\\dl\\data.1"), body);
    // One request is expected: the size and progress come from the download itself, not from an
    // earlier query.
    EXPECT_EQ(server.requests, QStringList({"/kwa/files/data.1"}));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), body.size());
    EXPECT_EQ(localFiles(), QStringList({"data.1"}));

    // A page that merely contains "404" is a file like any other.
    location->OnDataReceived = nullptr;
    server.files["/kwa/files/page.html"] = "404 reasons to install";
    // No check is passed, so the content is accepted as it comes.
    ASSERT_TRUE(location->Download("page.html", "C:\\dl\\page.html"));
    EXPECT_EQ(read("C:\\dl\\page.html"), "404 reasons to install");
}

TEST_F(NetLocation, MissingEmptyAndMismatchedFilesLeaveNothing)
{
    const QString missing = messageOf<ENIL_FileNotFound>([&] { location->Download("none.1", "C:\\dl\\none.1"); });
    EXPECT_TRUE(missing.startsWith("Could not find the file none.1 on the server. Error message ")) << missing.toStdString();
    EXPECT_TRUE(missing.endsWith(". Server " + server.host() + ". Response from server 404 Not Found"))
        << missing.toStdString();

    // The server answers 200 here, yet a file without content counts as not found.
    server.files["/kwa/files/empty.1"] = QByteArray();
    EXPECT_THROW(location->Download("empty.1", "C:\\dl\\empty.1"), ENIL_FileNotFound);

    const QByteArray body = noise(5000);
    server.files["/kwa/files/f.1"] = body;
    TDownloadCheck wrongSize;
    // 4999 is expected and 5000 come, while the checksum is right: the size alone must be enough
    // to refuse. The next check turns this round, with the right size and a wrong checksum.
    wrongSize.Size = body.size() - 1;
    wrongSize.SHA256 = sha256(body);
    EXPECT_THROW(location->Download("f.1", "C:\\dl\\f.1", &wrongSize), ENIL_CheckFailed);
    TDownloadCheck wrongSum;
    wrongSum.Size = body.size();
    wrongSum.SHA256 = sha256("something else");
    EXPECT_THROW(location->Download("f.1", "C:\\dl\\f.1", &wrongSum), ENIL_CheckFailed);

    // Covers all four failed downloads above at once.
    EXPECT_TRUE(localFiles().isEmpty()) << localFiles().join(", ").toStdString();
}

TEST_F(NetLocation, CancelHalfWayIsReportedAndLeavesNoFile)
{
    server.files["/kwa/files/big.1"] = noise(8 * 1024 * 1024);
    bool afterAborted = false;
    location->OnDataReceived = [](TCustomNetInstallLocation *, const QString &, const QByteArray &, qint64 total,
                                   qint64 read, qint64) {
        // Of 8388608 bytes the flag goes up after the first 2097152, so a large part is still to
        // come when the download must stop.
        if (read > total / 4)
            SetNetAbort(true);
    };
    location->OnAfterDownload = [&](TCustomNetInstallLocation *, bool aborted) { afterAborted = aborted; };
    // A cancel is reported by the return value and by OnAfterDownload, not by an exception as the
    // failures are.
    EXPECT_FALSE(location->Download("big.1", "C:\\dl\\big.1"));
    EXPECT_TRUE(afterAborted);
    EXPECT_TRUE(localFiles().isEmpty()) << localFiles().join(", ").toStdString();
}

TEST_F(NetLocation, LoginsProtocolsAndHosts)
{
    TLoginInformation login;
    EXPECT_FALSE(IsLoginFilledIn(login));
    // An anonymous login needs the host name. With Anonymous off the user name decides: further
    // down it is enough without a host.
    login.Hostname = "h";
    EXPECT_TRUE(IsLoginFilledIn(login));
    login = TLoginInformation();
    login.Anonymous = false;
    EXPECT_FALSE(IsLoginFilledIn(login));
    login.Username = "u";
    EXPECT_TRUE(IsLoginFilledIn(login));

    // A login is never sent over plain HTTP.
    login.Hostname = server.host();
    login.Password = "secret";
    location->SetLoginInformation(login);
    // The file is there to be had, under the root because this login has no directory, so the
    // refusal cannot come from a missing file.
    server.files["/x.1"] = "x";
    EXPECT_THROW(location->Download("x.1", "C:\\dl\\x.1"), ENIL_HTTPSendRequest);
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_TRUE(server.authorizations.isEmpty());

    login = TLoginInformation();
    login.Hostname = server.host();
    login.Protocol = ipFTP;
    location->SetLoginInformation(login);
    EXPECT_THROW(location->Download("x.1", "C:\\dl\\x.1"), ENIL_FTP);

    login.Protocol = ipHTTP;
    // A scheme and port in the host name are kept, and the space in the file name becomes %20.
    // RemoteUrl only builds the text, so the host need not exist.
    login.Hostname = "https://kwa.example:8443";
    login.Directory.clear();
    location->SetLoginInformation(login);
    EXPECT_EQ(location->RemoteUrl("a b.1"), "https://kwa.example:8443/a%20b.1");
}

// An install file that downloads its own archive (an overwrite mode that
// compares versions makes it do so on the net).
class NetInstall : public NetLocation
{
protected:
    TestInstall *install = nullptr;
    TInstallFileGroup *group = nullptr;
    TCustomInstallFile *file = nullptr;
    QByteArray archive;

    void SetUp() override
    {
        // The base makes the location that is handed to the install below, so it has to run first.
        NetLocation::SetUp();
        // The key is global and is set back to an empty string in TearDown.
        SetInstallRecordKey("\\SOFTWARE\\Brimwell\\Install\\Install0");
        install = new TestInstall(&form);
        install->setObjectName("Install");
        install->SetArchiveFile("C:\\Build\\files.1");
        install->SetDestDirType(FindStandard<TpsProgramFiles>());
        install->SetDestDir("\\KwaParlan");
        install->netLocation = location;
        group = new TInstallFileGroup(&form, install);
        group->setObjectName("Main");
        writeFile("src/net.dll", "from the net");
        file = TCustomInstallFile::CreateInContainer(&form, group, "C:\\src\\net.dll");
        file->setObjectName("NetDll");
        file->OverwriteMode = owVersionDate;
        file->SetNet(true);

        // The file's own archive, as the build makes it, served by the location.
        TBmwlCompress compressor;
        compressor.SetCompressedFile("C:\\Build\\own.1");
        compressor.SetFilesToProcess({"C:\\src\\net.dll"});
        // The archive is written under the file's UniqueID, so the file must exist before its
        // archive can be built.
        ASSERT_TRUE(compressor.Compress(lzcOverwrite, file->UniqueID()));
        archive = read("C:\\Build\\own.1");
        // The name asked for is the object name plus .1, which is why the file was named NetDll
        // above.
        server.files["/kwa/files/NetDll.1"] = archive;
        install->distribution = dtWeb;
        install->running = false;
    }
    void TearDown() override
    {
        SetInstallRecordKey(QString());
        NetLocation::TearDown();
    }
};

TEST_F(NetInstall, ADownloadedArchiveIsInstalledOnlyWithTheExpectedChecksum)
{
    // Without an expected checksum the install fails before anything is requested, so the
    // unverified archive is not even fetched.
    file->ArchiveSHA256.clear();
    EXPECT_THROW(install->Process(), IEFileRelated);
    EXPECT_TRUE(server.requests.isEmpty());

    // Now the archive is fetched, but the mismatch stops it before net.dll reaches its
    // destination.
    file->ArchiveSHA256 = sha256("not the archive");
    EXPECT_THROW(install->Process(), ENIL_CheckFailed);
    EXPECT_FALSE(FileExists("C:\\Program Files\\KwaParlan\\net.dll"));

    file->ArchiveSHA256 = sha256(archive);
    file->ArchiveSize = archive.size();
    install->Process();
    EXPECT_EQ(read("C:\\Program Files\\KwaParlan\\net.dll"), "from the net");
    // The install record knows the downloaded copy.
    EXPECT_TRUE(FileExists(ReadRegString(rkLocalMachine, "\\SOFTWARE\\Brimwell\\Install\\Install0\\NetDll", "LocalFile", "")));
}

TEST_F(NetInstall, CancelOnTheCopyPageStopsADownload)
{
    // The checksum is right, so only the cancel can keep the file from being installed.
    file->ArchiveSHA256 = sha256(archive);
    auto *copy = new TDialogManager(&form);
    copy->setObjectName("DialogManager3");
    copy->SetContainer(install);
    copy->ManagerType = dmDuringCopyFiles;
    auto *dlg = new TCopyFileDlg(&form);
    dlg->SetContainer(install);
    dlg->DialogManager = copy;
    // The copy page is up when the download starts; its Cancel is pressed
    // while the archive comes in.
    TFileStatusParameter status;
    // Sending the event by hand opens the page before Process starts; the handler below needs a
    // page to click on.
    install->SendInformationEvent(install, ieFileStatus, &status);
    ASSERT_EQ(copy->CopyForms().size(), 1);
    // The page may be destroyed while the install runs; the QPointer then turns null and the
    // handler skips the click.
    QPointer<TCopyFileForm> page = dynamic_cast<TCopyFileForm *>(copy->CopyForms().first().data());
    ASSERT_TRUE(page);
    int pieces = 0;
    location->OnDataReceived = [&](TCustomNetInstallLocation *, const QString &, const QByteArray &, qint64, qint64,
                                   qint64) {
        if (pieces++ == 0 && page)
            page->btnCancel->click();
    };
    EXPECT_THROW(install->Process(), EAIUserAbort);
    // The click came during the first piece, and no second one may follow.
    EXPECT_EQ(pieces, 1);
    EXPECT_TRUE(NetAbort());
    EXPECT_FALSE(FileExists("C:\\Program Files\\KwaParlan\\net.dll"));
    EXPECT_TRUE(localFiles().isEmpty()) << localFiles().join(", ").toStdString();
}

TEST_F(NetLocation, TheRemoteFileListIsReadOnlyWithItsChecksum)
{
    auto *install = new TInstall(&form);
    install->setObjectName("Install1");
    install->SetNetLocationComponent(location);
    install->SetDistributeType(dtWeb);
    auto *group = new TInstallFileGroup(&form, install);
    group->setObjectName("Main");
    writeFile("src/net.dll", "from the net");
    TCustomInstallFile *file = TCustomInstallFile::CreateInContainer(&form, group, "C:\\src\\net.dll");
    file->setObjectName("NetDll");
    // The entry spells the name in lower case while the object is called NetDll; its size and
    // version are still expected to reach the file.
    const QByteArray list = EncodeRemoteFileList({{1234, 45000.5, "netdll", "1.2.3.4"}});
    server.files["/kwa/files/filelist.lst"] = list;

    // Without a checksum nothing is fetched; with a wrong one nothing is read.
    EXPECT_THROW(install->ReadArchiveInfo(), IEInstall);
    EXPECT_TRUE(server.requests.isEmpty());
    install->FileListSHA256 = sha256("another list");
    EXPECT_THROW(install->ReadArchiveInfo(), ENIL_CheckFailed);
    // The list was fetched this time, but its values must not be applied once the checksum fails.
    EXPECT_NE(file->Version(), "1.2.3.4");

    install->FileListSHA256 = sha256(list);
    install->FileListSize = list.size();
    install->ReadArchiveInfo();
    EXPECT_EQ(file->UncompressedSize(), 1234);
    EXPECT_EQ(file->Version(), "1.2.3.4");
}

// The status window stands while the remote list of files comes in; its
// close (its close button, Alt+F4) is the Cancel of the copy: it asks, the
// window stays, and answered No the list comes in while answered Yes the
// download stops and the installation ends as stopped by the user.
TEST_F(NetLocation, ClosingTheStatusWindowWhileTheListComesInAsks)
{
    const QByteArray list = EncodeRemoteFileList({{1234, 45000.5, "netdll", "1.2.3.4"}});
    server.files["/kwa/files/filelist.lst"] = list;
    writeFile("src/net.dll", "from the net");
    // The same run is made twice, first with the answer No and then with Yes.
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "Yes" : "No");
        SetNetAbort(false);
        // Owns the objects of one round, so the second round starts with a new tree; the location
        // belongs to form and is used by both.
        QObject owner;
        auto *install = new TInstall(&owner);
        install->setObjectName("Install1");
        install->SetUseLoadingProgram(false);
        install->SetNetLocationComponent(location);
        install->SetDistributeType(dtWeb);
        install->FileListSHA256 = sha256(list);
        install->FileListSize = list.size();
        // An empty function takes the place of ending the application, so the test goes on after
        // Run.
        install->EndApplication = [](int) {};
        QStringList errors;
        install->ShowError = [&](const QString &text) { errors << text; };
        int asked = 0;
        // Answers in place of a question on the screen: false lets the copy go on, true stops it.
        install->OnUserAbort = [&](TCustomInstall *, bool &flag) {
            ++asked;
            flag = stop;
        };
        auto *group = new TInstallFileGroup(&owner, install);
        group->setObjectName("Main");
        TCustomInstallFile *file = TCustomInstallFile::CreateInContainer(&owner, group, "C:\\src\\net.dll");
        file->setObjectName("NetDll");
        auto *status = new TInstallStatusDlg(&owner);
        status->SetContainer(install);
        int pieces = 0;
        bool stayed = false;
        location->OnDataReceived = [&](TCustomNetInstallLocation *, const QString &, const QByteArray &, qint64,
                                       qint64, qint64) {
            // Only the first piece may act, so the window is closed once. If it were not visible
            // then, no later piece would try, and the check on asked would fail.
            if (pieces++ > 0 || !status->Window() || !status->Window()->isVisible())
                return;
            status->Window()->close();
            // Read right after close(), this shows whether the window refused to go.
            stayed = status->Window()->isVisible();
        };
        install->Run();
        // The handler refers to variables of this round, while the location lives on, so it is
        // removed before they go out of scope.
        location->OnDataReceived = nullptr;
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(stayed);
        EXPECT_EQ(NetAbort(), stop);
        // With No the version from the list must be there, with Yes it must not.
        EXPECT_EQ(file->Version() == "1.2.3.4", !stop);
        EXPECT_FALSE(install->Running());
        // Stopping by the user's own wish must not show an error. The No round leaves the errors
        // unchecked.
        if (stop) {
            EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        }
    }
}
