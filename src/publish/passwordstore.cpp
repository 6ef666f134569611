#include "publish/passwordstore.h"

#include <qt5keychain/keychain.h>

namespace {

const char kService[] = "Thermowisp Desktop";

// Whether the job's failure means that there is no keyring to ask.
bool keyringMissing(const QKeychain::Job* aJob)
{
    return aJob->error() != QKeychain::NoError && aJob->error() != QKeychain::EntryNotFound;
}

} // namespace

void PasswordStore::read(const QString& aKey)
{
    // Unparented: a job must outlive its caller until the keyring has answered, or the answer
    // lands on a deleted job.
    auto* job = new QKeychain::ReadPasswordJob(QLatin1String(kService));
    job->setAutoDelete(true);
    job->setKey(aKey);
    connect(job, &QKeychain::Job::finished, this, [this, aKey](QKeychain::Job* aJob) {
        const bool missing = keyringMissing(aJob);
        emit availability(!missing);
        const auto* reader = static_cast<QKeychain::ReadPasswordJob*>(aJob);
        emit loaded(aKey, aJob->error() == QKeychain::NoError ? reader->textData() : QString());
    });
    job->start();
}

void PasswordStore::write(const QString& aKey, const QString& aPassword)
{
    QKeychain::Job* job = nullptr;
    if (aPassword.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(QLatin1String(kService));
    } else {
        auto* writer = new QKeychain::WritePasswordJob(QLatin1String(kService));
        writer->setTextData(aPassword);
        job = writer;
    }
    job->setAutoDelete(true);
    job->setKey(aKey);
    connect(job, &QKeychain::Job::finished, this, [this, aKey](QKeychain::Job* aJob) {
        const bool missing = keyringMissing(aJob);
        emit availability(!missing);
        if (!missing)
            emit stored(aKey);
    });
    job->start();
}
