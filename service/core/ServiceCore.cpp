#include "ServiceCore.h"

#include "BlockProgress.h"
#include "PortChoice.h"
#include "ServiceFrames.h"

#include <Errors.h>
#include <FileSave.h>

#include <QDir>
#include <QFileInfo>

ServiceCore::ServiceCore(TMyCOMServiceThread *thread, const QString &choiceFolder, QObject *parent)
    : QObject(parent), thread_(thread), choiceFolder_(choiceFolder)
{
}

ServiceCore::~ServiceCore()
{
    Stop();
    delete thread_;
}

void ServiceCore::Start()
{
    bool fileOk = true;
    ReadPortChoice(choiceFolder_, &fileOk);
    // Said before the thread runs, so that it comes before anything the thread has to say.
    if (!fileOk)
        emit portChoiceUnusable();
    if (!thread_)
        thread_ = new TMyCOMServiceThread(choiceFolder_);
    // The signals are emitted under the thread's lock; each handler takes that lock first, so
    // a race checker sees Qt's queued event handed over (see thrd1.cpp).
    connect(thread_, &TMyCOMServiceThread::linkChanged, this, [this] { emit linkChanged(); });
    connect(thread_, &TMyCOMServiceThread::wakePump, this, [this] {
        thread_->PumpWoken();
        emit pumpReady();
    });
    connect(thread_, &TMyCOMServiceThread::portNotOpened, this,
            [this] { emit portNotOpened(thread_->PortFailure()); });
    thread_->start();
    // Above normal where the system allows it; a refusal is not an error.
    thread_->setPriority(QThread::HighPriority);
}

void ServiceCore::Stop()
{
    if (thread_)
        thread_->stop();
}

QString ServiceCore::StatusText() const
{
    return thread_->StatusText();
}

QString ServiceCore::SendServiceCommand(const QString &text, uint8_t address, bool timed, bool sendBoxEmpty)
{
    if (timed)
        TIME_SEND = QTime::currentTime();
    const int number = thread_->NUM_COMMAND;
    ++thread_->NUM_COMMAND;
    if (sendBoxEmpty)
        return {};
    const QByteArray bytes = srv::CommandBytes(text);
    if (bytes.size() > srv::kMaxCommandText)
        throw plat::Error(QStringLiteral("Command text of %1 characters is too long: at most %2 fit the "
                                         "send buffer. Nothing was sent.")
                              .arg(bytes.size())
                              .arg(srv::kMaxCommandText));
    const QByteArray line = srv::BuildCommandLine(number, bytes);
    if (!thread_->PostCommand(address, line))
        return QStringLiteral("Not sent (link busy): ") + QString::fromLatin1(line);
    return QStringLiteral("TxD: ") + QString::fromLatin1(line);
}

ServiceCore::Pump ServiceCore::PumpStep()
{
    Pump out;
    out.sendLines = thread_->TakeSendNotices();
    // Zero waits: the GUI thread only looks, it never sleeps on the link.
    QByteArray answer;
    if (thread_->TakeAnswer(answer, 0, &out.recLines)) {
        out.beep = BEEP_ON == 1 && srv::AnswerHasRecId(answer);
        beepCount_ += out.beep ? 1 : 0;
        out.recLines << QStringLiteral("RxD: ") + QString::fromLatin1(answer);
        const int ms = TIME_SEND.msecsTo(QTime::currentTime());
        out.timeText = plat::TimeText(QTime(0, 0).addMSecs(ms < 0 ? ms + 86400000 : ms));
    }
    out.newBlock = thread_->TakeBlock(lastBlock_, 0, &out.recLines);
    out.progress = progressStep();
    return out;
}

std::optional<QString> ServiceCore::progressStep()
{
    const auto p = thread_->BlockProgress();
    if (p.total == 0) {
        if (progressText_.isEmpty())
            return std::nullopt;
        progressText_.clear();
        return progressText_;
    }
    // A few times a second is enough to read.
    if (progressShown_.isValid() && progressShown_.elapsed() < kProgressMs && !progressText_.isEmpty())
        return std::nullopt;
    progressShown_.start();
    progressText_ = srv::BlockProgressText(p.done, p.total);
    return progressText_;
}

QStringList ServiceCore::TakeReceiveNotices()
{
    return thread_->TakeReceiveNotices();
}

QString ServiceCore::SaveFolder() const
{
    if (!saveFolder_.isEmpty() && QFileInfo(saveFolder_).isDir())
        return saveFolder_;
    return QDir::homePath();
}

QString ServiceCore::WithSuffix(const QString &name, const QString &suffix)
{
    return QFileInfo(name).suffix().isEmpty() ? name + QLatin1Char('.') + suffix : name;
}

void ServiceCore::SaveData(const QString &name)
{
    // The block last taken, so that a block arriving meanwhile cannot mix into the file.
    SaveFile(WithSuffix(name, QStringLiteral("txt")),
             srv::SaveFileText(lastBlock_.constData(), static_cast<int>(lastBlock_.size())));
}

void ServiceCore::SaveBlockAs(const QString &name, const srv::BlockSaveOptions &options)
{
    const QString file = WithSuffix(name, QStringLiteral("txt"));
    saveFolder_ = QFileInfo(file).absolutePath();
    srv::saveBlockAs(file, lastBlock_, options);
}

void ServiceCore::SaveFile(const QString &file, const QByteArray &bytes)
{
    // The folder chosen, also when the write then fails: a retry starts there.
    saveFolder_ = QFileInfo(file).absolutePath();
    plat::saveWhole(file, bytes);
}
