// The first-run sign-in screen on a real window: its texts and layout, the button that follows the
// account's working flag, the browser sheet, the silent cancel and the failure line with its log.
// With QUORVEL_RENDER_DIR set, it also leaves PNGs of the screen's states there.
#include "account/AccountSession.h"
#include "account/GoogleSignIn.h"
#include "common/AccountTestFixture.h"
#include "common/FakeWebAuthentication.h"
#include "common/RecordingSystemLog.h"
#include "common/RenderedWindow.h"
#include "common/TestMain.h"
#include "engine/RemixIcons.h"
#include "onboarding/SignInOnboardingModel.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QUrlQuery>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// Imports the statically linked QML plugin, so the view can load its qrc:/Quorvel files.
Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

using Reply = TestBackend::Reply;

namespace {

// Client identifier open() passes to GoogleSignIn unless a test gives another, as
// placeholderClientIDSaysWhatToConfigure does.
const QString clientID =
    QStringLiteral("123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com");
// The text every failed attempt must show in errorText.
const QString failureLine = QStringLiteral("Couldn’t sign in. Try again.");

// One per test: a backend-backed account, a controllable browser, and the session, model and view
// built in open(). ~ScreenFixture drops the view first, then clears the sign-in configuration; the
// other members then go in reverse order of declaration: model, session, browser, log.
struct ScreenFixture : AccountTestFixture
{
    // Catches every line logged while the fixture lives; errorLog filters it.
    RecordingSystemLog log;
    // The browser the sign-in uses: shown lists each page opened, answer, when set, returns the
    // callback URL for a page, and cancel() and isWaiting() end or report the wait.
    FakeWebAuthentication browser;
    std::unique_ptr<AccountSession> session;
    std::unique_ptr<SignInOnboardingModel> model;
    std::unique_ptr<QQuickView> view;

    // Returns false if the test backend fails to start, the QML fails to load (its errors are
    // printed), or the window is never exposed; a test must check the result before touching the
    // view.
    bool open(QSize size = QSize(760, 520), const QString &clientIdentifier = clientID)
    {
        if (!start())
            return false;
        backend.fillAccount();
        // The token endpoint answers 200 with both tokens, so a code exchange can succeed, as
        // successShowsNothing needs.
        backend.script(QStringLiteral("/google/token"),
                       Reply(200, R"({"id_token":"google-id-token","access_token":"google-access-token"})"));
        QUrl token = backend.baseUrl();
        token.setPath(QStringLiteral("/google/token"));
        QUrl authorization = backend.baseUrl();
        authorization.setPath(QStringLiteral("/google/auth"));
        // Points sign-in at the test backend's /google/auth and /google/token; the destructor sets
        // the configuration back to nullopt.
        GoogleSignIn::setConfiguration(GoogleSignIn::Configuration{clientIdentifier, authorization, token});
        session = std::make_unique<AccountSession>(*client);
        model = std::make_unique<SignInOnboardingModel>();
        model->setAccount(session.get());

        view = std::make_unique<QQuickView>();
        // The engine takes ownership of the image provider.
        view->engine()->addImageProvider(QStringLiteral("remixicon"), new RemixIconProvider);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        // Handed in as an initial property, so the model is set before the QML's bindings first
        // run.
        view->setInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject *>(model.get()))}});
        view->setSource(QUrl(QStringLiteral("qrc:/Quorvel/SignInOnboardingView.qml")));
        if (view->status() != QQuickView::Ready) {
            qWarning() << view->errors();
            return false;
        }
        view->resize(size);
        view->show();
        // Waiting for exposure means later clicks and window grabs land on a drawn window.
        return QTest::qWaitForWindowExposed(view.get());
    }
    ~ScreenFixture()
    {
        view.reset();
        GoogleSignIn::setConfiguration(std::nullopt);
    }

    // By object name, through the visual tree (a Repeater's rows are not QObject children).
    static QQuickItem *find(QQuickItem *in, const QString &name)
    {
        // Depth first, in child order: the first item with that name wins, and a miss anywhere
        // returns nullptr.
        for (QQuickItem *child : in->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }
    QQuickItem *item(const char *name) const { return find(view->rootObject(), QString::fromLatin1(name)); }
    QString text(const char *name) const { return item(name)->property("text").toString(); }
    // A failure is judged only by whether errorText is visible.
    bool errorShown() const { return item("errorText")->isVisible(); }

    // Clicks the item's centre, mapped into scene coordinates as mouseClick expects.
    void click(const char *name) const
    {
        QQuickItem *target = item(name);
        const QPoint centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre);
    }

    // Only error lines count, so warnings or info lines never change what the tests compare.
    QStringList errorLog() const
    {
        QStringList errors;
        for (const QString &line : log.lines) {
            if (line.startsWith(u"Quorvel [error] "))
                errors << line;
        }
        return errors;
    }

    // Saved as PNG only when QUORVEL_RENDER_DIR is set.
    void render(const QString &name) const { saveRenderedWindow(*view, name + QStringLiteral(".png")); }
};

} // namespace

class TestSignInOnboarding : public QObject
{
    Q_OBJECT
private slots:
    void textsAndDemonstration()
    {
        ScreenFixture f;
        QVERIFY(f.open());
        QCOMPARE(f.text("title"), QStringLiteral("See the question. Get the answer."));
        QCOMPARE(f.text("subtitle"),
                 QStringLiteral("Check answers in your class materials. Sign in with Google to continue."));
        QCOMPARE(f.text("buttonTitle"), QStringLiteral("Continue with Google"));
        QCOMPARE(f.text("quizLabel"), QStringLiteral("Biology · Quiz"));
        QCOMPARE(f.text("question"), QStringLiteral("Which process lets plants turn sunlight into energy?"));
        QCOMPARE(f.text("answer"), QStringLiteral("C. Photosynthesis"));
        QCOMPARE(f.text("explanation"), QStringLiteral("Plants turn sunlight into energy."));
        QVERIFY(!f.errorShown());
        QVERIFY(!f.item("browserSheet")->isVisible());

        // Four equal rows; only C carries the pointer.
        for (const char *row : {"optionA", "optionB", "optionC", "optionD"}) {
            QQuickItem *option = f.item(row);
            QVERIFY(option);
            // Each option row is 42 high and as wide as optionA; the pointer is visible in optionC
            // alone.
            QCOMPARE(option->height(), 42.0);
            QCOMPARE(option->width(), f.item("optionA")->width());
            QQuickItem *pointer = ScreenFixture::find(option, QStringLiteral("pointer"));
            QVERIFY(pointer);
            QCOMPARE(pointer->isVisible(), QByteArray(row) == "optionC");
        }
        // The bubble sits at the card's top right, 18 in from its edges, 240 wide.
        QQuickItem *card = f.item("quizCard");
        QQuickItem *bubble = f.item("answerBubble");
        // The bubble's top-right corner, mapped into the card, must sit 18 in from the card's
        // right and top edges.
        const QPointF bubbleCorner = bubble->mapToItem(card, QPointF(bubble->width(), 0));
        QCOMPARE(bubbleCorner, QPointF(card->width() - 18, 18));
        QCOMPARE(bubble->width(), 240.0);
        // The quiz label starts 172 below the card's top.
        QCOMPARE(f.item("quizLabel")->mapToItem(card, QPointF(0, 0)), QPointF(22, 172));
        f.render(QStringLiteral("signin-idle-760x520"));
    }

    // At both sizes each column is half the window width: 760 gives 380 and 1200 gives 600.
    void columnsShareTheWidth_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("column");
        QTest::newRow("smallest") << QSize(760, 520) << 380.0;
        QTest::newRow("wider") << QSize(1200, 700) << 600.0;
    }
    void columnsShareTheWidth()
    {
        QFETCH(QSize, size);
        QFETCH(qreal, column);
        ScreenFixture f;
        QVERIFY(f.open(size));
        // Retried because the layout may settle after the window is shown.
        QTRY_COMPARE(f.item("textColumn")->width(), column);
        QCOMPARE(f.item("demonstrationColumn")->width(), column);
        // The card is 24 narrower than its column and 24 shorter than the window.
        QCOMPARE(f.item("quizCard")->width(), column - 24);
        QCOMPARE(f.item("quizCard")->height(), size.height() - 24.0);
        // The button is 260 × 40 and centred in the text column.
        QQuickItem *button = f.item("googleSignInButton");
        QCOMPARE(QSizeF(button->width(), button->height()), QSizeF(260, 40));
        // x 130 is the middle of the 260-wide button; it must fall at half the column, the column
        // starting at scene x 0.
        QCOMPARE(button->mapToScene(QPointF(130, 0)).x(), column / 2);
        // Only the wider size is saved, since textsAndDemonstration already renders 760 × 520.
        if (size.width() > 760)
            f.render(QStringLiteral("signin-idle-%1x%2").arg(size.width()).arg(size.height()));
    }

    // The click starts the sign-in: the button dims and ignores clicks, the sheet covers the
    // screen; its "Cancel" ends the sign-in without a word.
    void cancelledSheetShowsNothing()
    {
        ScreenFixture f;
        QVERIFY(f.open());
        f.click("googleSignInButton");
        // The click only starts the sign-in; the model turns working asynchronously.
        QTRY_VERIFY(f.model->isWorking());
        QTRY_VERIFY(f.item("browserSheet")->isVisible());
        QCOMPARE(f.browser.shown.size(), 1);
        // Working dims the button's label to 0.4 and disables the button.
        QCOMPARE(f.item("label")->opacity(), 0.4);
        QVERIFY(!f.item("googleSignInButton")->isEnabled());
        f.render(QStringLiteral("signin-working-sheet-760x520"));

        // Opening again shows the same page a second time.
        f.click("openAgainButton");
        QCOMPARE(f.browser.shown.size(), 2);
        QCOMPARE(f.browser.shown.at(1), f.browser.shown.at(0));

        f.click("cancelButton");
        QTRY_VERIFY(!f.model->isWorking());
        QVERIFY(!f.item("browserSheet")->isVisible());
        QVERIFY(!f.errorShown());
        QCOMPARE(f.item("label")->opacity(), 1.0);
        QVERIFY(f.item("googleSignInButton")->isEnabled());
        QVERIFY(f.errorLog().isEmpty());
        // A cancel ends the sign-in before any token request reaches the backend.
        QVERIFY(f.backend.requestsTo(QStringLiteral("/auth/v1/token")).isEmpty());
    }

    // While working, the capsule stays opaque white and clicks do nothing.
    void workingButtonIsDimmedOnWhite()
    {
        ScreenFixture f;
        QVERIFY(f.open());
        f.click("googleSignInButton");
        QTRY_VERIFY(f.item("browserSheet")->isVisible());
        // The sheet is modal; take it away to look at the button beneath.
        f.item("browserSheet")->setVisible(false);
        QQuickItem *button = f.item("googleSignInButton");
        const QImage image = f.view->grabWindow();
        // A point 24 in and 20 down, inside the capsule, must stay pure white while working.
        const QPoint capsule = button->mapToScene(QPointF(24, 20)).toPoint();
        QCOMPARE(image.pixelColor(capsule), QColor(Qt::white));
        f.render(QStringLiteral("signin-working-760x520"));
        // The disabled button ignores this click: still one page shown.
        f.click("googleSignInButton");
        QCOMPARE(f.browser.shown.size(), 1);
        // Ends the waiting browser so the fixture closes with the model idle.
        f.browser.cancel();
        QTRY_VERIFY(!f.model->isWorking());
    }

    // Each row gives the query the browser answers with, appended to the redirect URI, and the
    // single error line expected.
    void failureShowsTheLineAndLogs_data()
    {
        QTest::addColumn<QString>("callback");
        QTest::addColumn<QString>("logged");
        QTest::newRow("Google refuses")
            << "?error=access_denied"
            << "Quorvel [error] Google sign-in failed: Google refused the sign-in: access_denied";
        QTest::newRow("a callback of another state") << "?state=forged&code=c"
                                                     << "Quorvel [error] Google sign-in failed: Google’s "
                                                        "answer to the sign-in didn’t match the request.";
    }
    void failureShowsTheLineAndLogs()
    {
        QFETCH(QString, callback);
        QFETCH(QString, logged);
        ScreenFixture f;
        QVERIFY(f.open());
        // Answers every page with the row's callback, whatever state the page carried.
        f.browser.answer = [callback](const QUrl &) -> std::optional<QUrl> {
            return QUrl(GoogleSignIn::redirectURI() + callback);
        };
        f.click("googleSignInButton");
        QTRY_VERIFY(f.errorShown());
        QCOMPARE(f.text("errorText"), failureLine);
        QCOMPARE(f.errorLog(), QStringList{logged});
        QVERIFY(!f.model->isWorking());
        QVERIFY(!f.item("browserSheet")->isVisible());
        f.render(QStringLiteral("signin-failed-760x520"));

        // A new click hides the line at once; a cancel of that attempt keeps it hidden and quiet.
        f.browser.answer = nullptr;
        f.click("googleSignInButton");
        // Checked without waiting: the line is gone as soon as the click lands.
        QVERIFY(!f.errorShown());
        QTRY_VERIFY(f.browser.isWaiting());
        f.click("cancelButton");
        QTRY_VERIFY(!f.model->isWorking());
        QVERIFY(!f.errorShown());
        // Still only the first attempt's error line: a cancel logs nothing.
        QCOMPARE(f.errorLog().size(), 1);
    }

    // A placeholder identifier fails before any page is shown, and the error line names the
    // QUORVEL_GOOGLE_CLIENT_ID setting.
    void placeholderClientIDSaysWhatToConfigure()
    {
        ScreenFixture f;
        QVERIFY(f.open(QSize(760, 520),
                       QStringLiteral("TODO-set-QUORVEL_GOOGLE_CLIENT_ID.apps.googleusercontent.com")));
        f.click("googleSignInButton");
        QTRY_VERIFY(f.errorShown());
        QVERIFY(f.browser.shown.isEmpty());
        QCOMPARE(f.errorLog().size(), 1);
        QVERIFY(f.errorLog().first().startsWith(QStringLiteral(
            "Quorvel [error] Google sign-in failed: No Google client identifier is configured")));
        QVERIFY(f.errorLog().first().contains(QStringLiteral("QUORVEL_GOOGLE_CLIENT_ID")));
    }

    void successShowsNothing()
    {
        ScreenFixture f;
        QVERIFY(f.open());
        // Echoes the state from the page's query into the callback, so the answer matches the
        // request and the code is exchanged at the scripted token endpoint.
        f.browser.answer = [](const QUrl &page) -> std::optional<QUrl> {
            return QUrl(GoogleSignIn::redirectURI() + QStringLiteral("?code=c&state=") +
                        QUrlQuery(page).queryItemValue(QStringLiteral("state")));
        };
        f.click("googleSignInButton");
        // Sign-in completes asynchronously, so both checks retry.
        QTRY_VERIFY(f.session->isSignedIn());
        QTRY_VERIFY(!f.model->isWorking());
        QVERIFY(f.session->profile());
        QVERIFY(!f.errorShown());
        QVERIFY(f.errorLog().isEmpty());
    }
};

QUORVEL_TEST_MAIN(TestSignInOnboarding)
#include "tst_signinonboarding.moc"
