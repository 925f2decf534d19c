/*
 * Builds the profile page and routes its buttons through one ProfileEditWorkflow. A click starts a
 * coroutine detached, the coroutine awaits a workflow step inside m_scope, and the resulting
 * outcome ends up in the message line. refresh() redraws the controls from the workflow's busy
 * flags and the media controller's pictures, and it runs on a change of either. The banner paints
 * the cover, avatar and caption itself, while arrangeSections() moves the name and e-mail cards
 * between one and two columns as the page is resized. The image picker is a process-wide static,
 * shared by all instances of the page.
 */
#include "features/account/ui/edit_profile_screen.h"

#include "features/account/account_providers.h"
#include "features/account/ui/account_hero.h"
#include "widgets/ui/focus_hold.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/page_navigator.h"

#include "core/detached_task.h"
#include "core/providers/providers.h"
#include "core/sync/sync_controller.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/theme_follower.h"
#include "features/account/account_media_controller.h"
#include "features/account/profile_edit_workflow.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/dialog_prompts.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Holds the replaceable picker in a function-local static, so it is built on first use and
// outlives any page. An empty function means no replacement, which sends pickImage() to the file
// dialog; setting an empty picker therefore brings the dialog back.
EditProfileScreen::ImagePicker &imagePicker()
{
    static EditProfileScreen::ImagePicker picker;
    return picker;
}

// The picked image's bytes: the tests' picker when one is set, else the file dialog.
QCoro::Task<std::optional<QByteArray>> pickImage(QWidget *parent)
{
    // A set picker answers at once, without suspending this coroutine. Its empty result ends here
    // as nothing chosen and does not fall through to the dialog.
    if (imagePicker()) {
        std::optional<EditProfileScreen::PickedImage> picked = imagePicker()(parent);
        if (!picked)
            co_return std::nullopt;
        // Only the bytes go on to the workflow; the file name in PickedImage is dropped here.
        co_return std::move(picked->bytes);
    }
    auto picked = co_await FilePrompt::read(parent, QStringLiteral("اختر صورة"),
                                            QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"));
    if (!picked)
        co_return std::nullopt;
    co_return std::move(picked->bytes);
}

// Wraps a ready-made form in a card under an icon, a bold title and a wrapping subtitle. Adding
// the content to the card's layout moves it under the card, so whatever parent it was created with
// is only temporary.
QWidget *profileSection(const QString &icon, const QString &title, const QString &subtitle, QWidget *content,
                        QWidget *parent)
{
    auto *card = new AppCard(parent, QMargins(20, 18, 20, 18));
    auto *heading = new QHBoxLayout();
    auto *glyph = new QLabel(card);
    // The pixmap is set nowhere else, so its colour comes from the scheme that is current when
    // this callback runs. Icon and label are captured by value because the callback outlives this
    // function call.
    followTheme(glyph, [glyph, icon] {
        glyph->setPixmap(materialIcon(icon, AppTheme::current().scheme.primary, 24).pixmap(24, 24));
    });
    heading->addWidget(glyph, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    auto *name = new AppLabel(title, TextStyle::Title, TextTone::Main, card);
    name->setWeight(QFont::Bold);
    texts->addWidget(name);
    auto *line = new AppLabel(subtitle, TextStyle::BodySmall, TextTone::Secondary, card);
    line->setWordWrap(true);
    texts->addWidget(line);
    heading->addLayout(texts, 1);
    card->body()->addLayout(heading);
    card->body()->addSpacing(18);
    card->body()->addWidget(content);
    return card;
}

} // namespace

// The banner of the media section: the cover (or gradient) fading to dark at
// the bottom, the round avatar at its lower leading corner and the caption.
class MediaBanner : public QWidget
{
public:
    explicit MediaBanner(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(150);
    }
    void setPictures(const QImage &avatar, const QImage &cover)
    {
        // The avatar is prepared here at 84 pixels, the size paintEvent() reserves for it.
        // Painting then draws the pixmap at a corner without scaling, so the two numbers must
        // change together.
        m_avatar = accountAvatar(avatar, 84);
        m_cover = QPixmap::fromImage(cover);
        update();
    }

protected:
    // Paints back to front: cover, dark fade, ring, avatar, caption. The fade has to come after
    // the cover and before the caption, since it is what keeps white text readable on a bright
    // picture.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();
        paintCover(painter, area, m_cover, 18);
        // With the fixed height of 150 the fade starts at 60 pixels from the top and reaches black
        // at alpha 150 on the bottom edge. It fills the same 18 pixel rounded shape as the cover,
        // so the corners stay clear.
        QLinearGradient fade(0, area.height() * 0.4, 0, area.height());
        fade.setColorAt(0, QColor(0, 0, 0, 0));
        fade.setColorAt(1, QColor(0, 0, 0, 150));
        QPainterPath shape;
        shape.addRoundedRect(area, 18, 18);
        painter.fillPath(shape, fade);
        // The avatar at the lower start corner and the caption after it, laid
        // out left to right and mirrored by Qt for a right-to-left page.
        const QRect whole = rect();
        // QRect::bottom() is the last row inside the rectangle, 149 for a height of 150, so y is
        // 149 - 16 - 84 = 49. The caption box reuses this y and height, which centres the text on
        // the avatar.
        const int y = whole.bottom() - 16 - 84;
        const QRect avatar = QStyle::visualRect(layoutDirection(), whole, QRect(whole.left() + 16, y, 84, 84));
        painter.setPen(QPen(Qt::white, 3));
        painter.setBrush(Qt::NoBrush);
        // The ellipse is 88 pixels across, so the 3 pixel pen runs from 42.5 to 45.5 pixels from
        // the centre and frames the picture's 42 pixel radius.
        painter.drawEllipse(QRectF(avatar).adjusted(-2, -2, 2, 2));
        painter.drawPixmap(avatar.topLeft(), m_avatar);
        QFont caption = font();
        caption.setBold(true);
        caption = scaledFont(caption, 1.15);
        painter.setFont(caption);
        painter.setPen(Qt::white);
        // The painter needs the page's direction as well, because AlignLeading is resolved against
        // it; otherwise the text could start at the wrong end of its mirrored box.
        painter.setLayoutDirection(layoutDirection());
        // The offset 116 is margin 16, avatar 84 and gap 16; the width gives up 132, which adds a
        // 16 pixel margin at the far end. On a 600 pixel banner the text spans 116 to 584 left to
        // right, and 16 to 484 once mirrored, with the avatar then at 500.
        const QRect text =
            QStyle::visualRect(layoutDirection(), whole, QRect(whole.left() + 116, y, whole.width() - 132, 84));
        painter.drawText(text, int(Qt::AlignLeading | Qt::AlignVCenter), QStringLiteral("صورة الحساب والغلاف"));
    }

private:
    QPixmap m_avatar;
    QPixmap m_cover;
};

void EditProfileScreen::setImagePicker(ImagePicker picker)
{
    imagePicker() = std::move(picker);
}

// Builds the widgets first and connects the refresh sources last, since refresh() uses the banner,
// buttons, fields and progress bar without null checks. The workflow is a child of the page, so Qt
// deletes it with the page.
EditProfileScreen::EditProfileScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_workflow(new ProfileEditWorkflow(ProfileEditBackend::of(container), this))
{
    setObjectName(QStringLiteral("EditProfileScreen"));
    auto *body = new QWidget();
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *heading = new AppLabel(QStringLiteral("بيانات الحساب"), TextStyle::TitleLarge, TextTone::Main, body);
    heading->setWeight(QFont::Bold);
    column->addWidget(heading);
    column->addWidget(new AppLabel(QStringLiteral("حدّث معلوماتك من لوحة مرتبة ومناسبة لواجهة Windows."),
                                   TextStyle::Body, TextTone::Secondary, body));

    // ---- media section
    auto *media = new AppCard(body, QMargins(16, 16, 16, 16));
    m_banner = new MediaBanner(media);
    media->body()->addWidget(m_banner);
    auto *buttons = new QGridLayout();
    buttons->setSpacing(10);
    m_pickAvatar = new QPushButton(QStringLiteral("اختيار صورة الحساب"), media);
    m_pickAvatar->setObjectName(QStringLiteral("pickAvatar"));
    m_pickCover = new QPushButton(QStringLiteral("اختيار الغلاف"), media);
    m_pickCover->setObjectName(QStringLiteral("pickCover"));
    m_removeAvatar = new QPushButton(QStringLiteral("حذف الصورة"), media);
    m_removeAvatar->setObjectName(QStringLiteral("removeAvatar"));
    m_removeCover = new QPushButton(QStringLiteral("حذف الغلاف"), media);
    m_removeCover->setObjectName(QStringLiteral("removeCover"));
    followTheme(this, [avatar = m_pickAvatar, cover = m_pickCover] {
        avatar->setIcon(materialIcon(QStringLiteral("account_circle"), AppTheme::current().scheme.primary, 18));
        cover->setIcon(materialIcon(QStringLiteral("image"), AppTheme::current().scheme.primary, 18));
    });
    buttons->addWidget(m_pickAvatar, 0, 0);
    buttons->addWidget(m_pickCover, 0, 1);
    buttons->addWidget(m_removeAvatar, 1, 0);
    buttons->addWidget(m_removeCover, 1, 1);
    media->body()->addLayout(buttons);
    // A click handler cannot await, so the coroutine is started detached. This holds for the
    // buttons below too; their results come back through showOutcome().
    connect(m_pickAvatar, &QPushButton::clicked, this, [this] { runDetached(pickAccountImage(ProfileImage::avatar)); });
    connect(m_pickCover, &QPushButton::clicked, this, [this] { runDetached(pickAccountImage(ProfileImage::cover)); });
    connect(m_removeAvatar, &QPushButton::clicked, this,
            [this] { runDetached(removeAccountImage(ProfileImage::avatar)); });
    connect(m_removeCover, &QPushButton::clicked, this,
            [this] { runDetached(removeAccountImage(ProfileImage::cover)); });
    column->addWidget(media);

    // ---- name and e-mail sections
    auto *nameBody = new QWidget(body);
    auto *nameColumn = new QVBoxLayout(nameBody);
    nameColumn->setContentsMargins(0, 0, 0, 0);
    m_name = new FormField(QStringLiteral("الاسم"), QString(), FormField::Kind::text, nameBody);
    m_name->setObjectName(QStringLiteral("profileName"));
    m_name->edit()->setMaxLength(80);
    // The name is read once, when the page is built. refresh() never writes it again, so a change
    // in the workflow or the pictures does not overwrite what the user is typing.
    m_name->setText(container.read(syncControllerProvider)->currentUserName());
    nameColumn->addWidget(m_name);
    m_saveName = new QPushButton(QStringLiteral("حفظ الاسم"), nameBody);
    m_saveName->setObjectName(QStringLiteral("saveName"));
    m_saveName->setProperty("variant", QStringLiteral("filled"));
    connect(m_saveName, &QPushButton::clicked, this, [this] { runDetached(run(Action::Name)); });
    nameColumn->addWidget(m_saveName, 0, Qt::AlignLeading);
    m_nameSection = profileSection(QStringLiteral("badge"), QStringLiteral("الاسم الظاهر"),
                                   QStringLiteral("الاسم المستخدم داخل الحساب والتقارير."), nameBody, body);

    auto *emailBody = new QWidget(body);
    auto *emailColumn = new QVBoxLayout(emailBody);
    emailColumn->setContentsMargins(0, 0, 0, 0);
    m_newEmail = new FormField(QStringLiteral("البريد الإلكتروني الجديد"), QStringLiteral("name@example.com"),
                               FormField::Kind::text, emailBody);
    m_newEmail->setObjectName(QStringLiteral("profileNewEmail"));
    m_newEmail->setLeftToRight();
    m_newEmail->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    emailColumn->addWidget(m_newEmail);
    auto *emailButtons = new QHBoxLayout();
    m_requestEmail = new QPushButton(QStringLiteral("طلب التغيير"), emailBody);
    m_requestEmail->setObjectName(QStringLiteral("requestEmailChange"));
    m_requestEmail->setProperty("variant", QStringLiteral("filled"));
    m_refreshEmail = new QPushButton(QStringLiteral("تحديث بعد التأكيد"), emailBody);
    m_refreshEmail->setObjectName(QStringLiteral("refreshProfile"));
    connect(m_requestEmail, &QPushButton::clicked, this, [this] { runDetached(run(Action::Email)); });
    connect(m_refreshEmail, &QPushButton::clicked, this, [this] { runDetached(run(Action::Refresh)); });
    emailButtons->addWidget(m_requestEmail);
    emailButtons->addWidget(m_refreshEmail);
    emailButtons->addStretch(1);
    emailColumn->addLayout(emailButtons);
    m_emailSection = profileSection(QStringLiteral("alternate_email"), QStringLiteral("البريد الإلكتروني"),
                                    QStringLiteral("يتطلب تغيير البريد تأكيد العنوان الجديد."), emailBody, body);

    m_sections = new QGridLayout();
    column->addLayout(m_sections);
    m_message = new Notice(body);
    m_message->setObjectName(QStringLiteral("profileMessage"));
    column->addWidget(m_message);
    m_progress = new QProgressBar(body);
    // A range of 0 to 0 makes Qt show a moving busy bar instead of a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(4);
    column->addWidget(m_progress);
    column->addStretch(1);

    AppShell::Options options;
    options.title = QStringLiteral("تعديل البيانات");
    options.maxWidth = 1040;
    // The form scrolls inside the window rather than making it taller than the screen.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("profileScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width and so needs no horizontal bar. Its height may exceed
    // the viewport and is then scrolled.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    // The scroll area takes ownership of the body, which was created without a parent.
    scroll->setWidget(body);
    AppShell::fillPage(this, scroll, options);

    // The grid is still empty here, so arrangeSections() passes its early return whatever this
    // flag says and places both cards for the first time.
    m_sideBySide = false;
    arrangeSections();
    container.watch(accountMediaControllerProvider, this, [this] { refresh(); });
    // The signal covers both ends of a step. At the start the old message is cleared; at the end
    // busy() is false, so a message already shown is left alone.
    connect(m_workflow, &ProfileEditWorkflow::changed, this, [this] {
        // A step began: the last one's message goes.
        if (m_workflow->busy())
            m_message->setMessage(QString());
        refresh();
    });
    // Brings the controls to their first state, as neither source has to report a change when the
    // page opens.
    refresh();
}

void EditProfileScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrangeSections();
}

// Places the two cards by the page's width, with 48 pixels taken off before the comparison. A page
// 807 wide gives 759 and stacks them; 808 gives 760 and puts them side by side.
void EditProfileScreen::arrangeSections()
{
    // Side by side from 760 pixels of content width, else one under the other.
    const bool wide = width() - 48 >= 760;
    // Resize events come in bursts, so the grid is rebuilt only when the mode flips. The count
    // check lets the first call through, before the cards are in the grid.
    if (wide == m_sideBySide && m_sections->count() == 2)
        return;
    m_sideBySide = wide;
    // Both cards leave the grid before they are added again, so no stale cell remains from the
    // other arrangement. Removing a card that is not there yet does nothing.
    m_sections->removeWidget(m_nameSection);
    m_sections->removeWidget(m_emailSection);
    m_sections->addWidget(m_nameSection, 0, 0);
    m_sections->addWidget(m_emailSection, wide ? 0 : 1, wide ? 1 : 0);
    m_sections->setHorizontalSpacing(16);
    m_sections->setVerticalSpacing(12);
    m_sections->setColumnStretch(0, 1);
    // When stacked, column 1 is empty and gets stretch 0, so column 0 takes the full width; side
    // by side, the two share it equally.
    m_sections->setColumnStretch(1, wide ? 1 : 0);
}

// Rebuilds the state from the controller and the workflow on each call and keeps none of its own,
// so it can be called at any time after construction. Picture buttons follow mediaBusy(), the name
// and e-mail controls follow busy().
void EditProfileScreen::refresh()
{
    auto media = m_container.read(accountMediaControllerProvider);
    const bool mediaBusy = m_workflow->mediaBusy();
    const bool busy = m_workflow->busy();
    m_banner->setPictures(media->avatarImage(), media->coverImage());
    // A control busy with its step keeps the focus it was clicked or keyed with.
    for (QWidget *control : {m_pickAvatar, m_pickCover, m_removeAvatar, m_removeCover})
        setEnabledKeepingFocus(control, !mediaBusy);
    // A remove button is shown only while its picture has a path, so there is no button for a
    // picture that is not set.
    m_removeAvatar->setVisible(media->avatarPath().has_value());
    m_removeCover->setVisible(media->coverPath().has_value());
    // The casts give the braced list a single element type; fields and buttons have different
    // pointer types, from which none could be deduced.
    for (QWidget *control :
         {static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_newEmail), static_cast<QWidget *>(m_saveName),
          static_cast<QWidget *>(m_requestEmail), static_cast<QWidget *>(m_refreshEmail)})
        setEnabledKeepingFocus(control, !busy);
    m_progress->setVisible(busy);
}

bool EditProfileScreen::busy() const
{
    return m_workflow->busy();
}

// A cancelled step, such as a file dialog closed without a choice, writes nothing. Other outcomes,
// successes and failures alike, set the message line to their text.
void EditProfileScreen::showOutcome(const WorkflowOutcome &outcome)
{
    if (!outcome.isCancelled())
        m_message->setMessage(outcome.text);
}

// Runs one name or e-mail action and reports it. A card is marked clean only after its step is
// done, so a failed or cancelled save still counts as an unsaved edit. Refresh saves no field and
// marks neither card.
QCoro::Task<void> EditProfileScreen::run(Action action)
{
    // The fields are read when the step starts, not when it ends. Refresh leaves the switch and
    // reaches the return below it, so the lambda returns a step on every path.
    const WorkflowOutcome outcome = co_await m_scope.step([&] {
        switch (action) {
        case Action::Name: return m_workflow->saveName(m_name->text());
        case Action::Email: return m_workflow->requestEmailChange(m_newEmail->text());
        case Action::Refresh: break;
        }
        return m_workflow->refreshEmail();
    });
    // The part that was kept (the name, the address asked for) is no edit any more.
    if (outcome.isDone() && action != Action::Refresh)
        PageNavigator::markClean(action == Action::Name ? m_nameSection : m_emailSection);
    showOutcome(outcome);
}

// Hands the picker to the workflow as a callable instead of picking first, so the choice of file
// is part of the step and its outcome.
QCoro::Task<void> EditProfileScreen::pickAccountImage(ProfileImage image)
{
    showOutcome(
        co_await m_scope.step([&] { return m_workflow->replaceImage(image, [this] { return pickImage(this); }); }));
}

QCoro::Task<void> EditProfileScreen::removeAccountImage(ProfileImage image)
{
    showOutcome(co_await m_scope.step([&] { return m_workflow->removeImage(image); }));
}

} // namespace corvane
