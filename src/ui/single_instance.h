#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>

class QLockFile;

// One running instance per user: a lock file in the temporary folder. When the
// lock is held, the user may choose to end a stuck earlier instance of this
// program and take the lock over.
class SingleInstance {
public:
    enum class Result {
        Acquired,     // the lock is ours
        Declined,     // another instance runs and the user kept it
        ResetFailed,  // the lock stayed unavailable after the reset
        Failed,       // something went wrong during the reset
    };

    using QuestionBox = std::function<QMessageBox::StandardButton(const QString& title, const QString& text)>;
    using ErrorBox = std::function<void(const QString& title, const QString& text)>;

    static constexpr int kFirstWaitMs = 100;
    static constexpr int kRetryWaitMs = 500;
    static constexpr int kTerminateWaitMs = 2000;

    static QString default_lock_path();  // QDir::tempPath() + "/orvella.lock"
    static QString question_title();
    static QString question_text();

    explicit SingleInstance(const QString& lock_path = default_lock_path());
    ~SingleInstance();

    // The boxes default to turkish_question / turkish_error without a parent.
    void set_question_box(QuestionBox box) { question_box_ = std::move(box); }
    void set_error_box(ErrorBox box) { error_box_ = std::move(box); }
    // Called before the question (hide the splash) and after a successful reset (show it again).
    void set_splash_hooks(std::function<void()> hide, std::function<void()> show) {
        hide_splash_ = std::move(hide);
        show_splash_ = std::move(show);
    }

    Result acquire();
    // The taken lock, for the application to keep until the process ends.
    std::unique_ptr<QLockFile> take_lock();

    static int exit_code(Result result) { return result == Result::Acquired ? 0 : 1; }

private:
    Result reset_stale_instance();
    void end_holder(qint64 pid, const QString& host);

    QString lock_path_;
    std::unique_ptr<QLockFile> lock_;
    QuestionBox question_box_;
    ErrorBox error_box_;
    std::function<void()> hide_splash_;
    std::function<void()> show_splash_;
};
