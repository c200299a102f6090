// Reads a Qt Designer .ui file into an existing form: only what the
// program's layouts use (controls placed by geometry, their settings, the
// tab order and click connections), and loudly nothing else.

#include "forms/form.h"

#include "internal.h"

#include <QFont>
#include <QHash>
#include <QVariant>
#include <QXmlStreamReader>

namespace forms {

namespace detail {

void InstallFontSubstitutes()
{
    static const bool installed = [] {
        // Liberation Sans and Arimo share Arial's widths, close to those of
        // the designed font at its 8 points.
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                    QStringLiteral("Arimo"), QStringLiteral("Arial")});
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace detail

// One reader serves one layout. Read walks the children of the root element, and each Read method
// below it starts on its element's opening tag and leaves the reader on the matching closing tag,
// so the loop that called it goes on with the next sibling. The order of the file matters: tab
// stops and connections look up controls by name, so the widget tree must come before them. The
// first thing that does not fit throws, and the form then keeps whatever was already set.
class TLayoutReader {
public:
    TLayoutReader(TForm& form, QIODevice& source, const QString& sourceName)
        : form_(form), xml_(&source), sourceName_(sourceName)
    {
    }

    void Read();

private:
    // Throws and so never returns: callers use the checked value straight after it, and ReadValue
    // can end without a return.
    [[noreturn]] void Fail(const QString& what) const;
    QString Attribute(const char* name) const;
    QString ReadText();
    int ReadNumber();
    bool ReadBool();

    void ReadForm();
    void ReadWidgetBody(QWidget& widget);
    void ReadChild(QWidget& parent);
    void ReadProperty(QWidget& widget);
    QVariant ReadValue();
    QRect ReadRect();
    QFont ReadFont();
    void ReadTabStops();
    void ReadConnection();
    QWidget& Control(const QString& name) const;

    TForm& form_;
    QXmlStreamReader xml_;
    QString sourceName_;
    // Each control read so far by its name, for the duplicate check and for Control. The widgets
    // belong to their Qt parents, not to this table.
    QHash<QString, QWidget*> controls_;
};

void TLayoutReader::Fail(const QString& what) const
{
    throw TLayoutError(QStringLiteral("%1:%2: %3").arg(sourceName_).arg(xml_.lineNumber()).arg(what).toStdString());
}

QString TLayoutReader::Attribute(const char* name) const
{
    // Attributes can be read only while the reader stands on the opening tag, so callers take them
    // before reading on. A missing attribute gives an empty string.
    return xml_.attributes().value(QLatin1StringView(name)).toString();
}

QString TLayoutReader::ReadText()
{
    // A child element inside the text is an error here, not skipped. The text keeps its spaces,
    // since captions go through here too; ReadNumber and ReadBool trim for themselves.
    QString text = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (xml_.hasError())
        Fail(xml_.errorString());
    return text;
}

int TLayoutReader::ReadNumber()
{
    bool ok = false;
    // Empty text, trailing letters as in "12px", fractions and numbers beyond the range of int all
    // clear ok.
    const int number = ReadText().trimmed().toInt(&ok);
    if (!ok)
        Fail(QStringLiteral("a whole number expected"));
    return number;
}

bool TLayoutReader::ReadBool()
{
    const QString text = ReadText().trimmed();
    if (text == u"true")
        return true;
    if (text != u"false")
        Fail(QStringLiteral("true or false expected"));
    return false;
}

void TLayoutReader::Read()
{
    if (!xml_.readNextStartElement() || xml_.name() != u"ui")
        Fail(QStringLiteral("not a Qt Designer layout"));
    bool formRead = false;
    while (xml_.readNextStartElement()) {
        const auto element = xml_.name();
        if (element == u"class") {
            const QString className = ReadText();
            // Compares with the class name of the actual form object, as its meta-object spells
            // it, so a layout cannot be read into another form by mistake. A file without <class>
            // skips this check.
            if (className != QLatin1StringView(form_.metaObject()->className()))
                Fail(QStringLiteral("the layout is for %1, not %2").arg(className, form_.metaObject()->className()));
        } else if (element == u"widget") {
            if (formRead)
                Fail(QStringLiteral("a second top-level widget"));
            ReadForm();
            formRead = true;
        } else if (element == u"tabstops") {
            ReadTabStops();
        } else if (element == u"connections") {
            while (xml_.readNextStartElement()) {
                if (xml_.name() != u"connection")
                    Fail(QStringLiteral("<connection> expected"));
                ReadConnection();
            }
        } else {
            // Designer's bookkeeping: <customwidgets>, <resources>, ...
            xml_.skipCurrentElement();
        }
    }
    // The loops end in the same way at a closing tag and at broken XML, so a truncated file is
    // told from a complete one only here, unless an earlier check has already failed on it.
    if (xml_.hasError())
        Fail(xml_.errorString());
    if (!formRead)
        Fail(QStringLiteral("no form in the layout"));
}

void TLayoutReader::ReadForm()
{
    if (Attribute("class") != u"TForm")
        Fail(QStringLiteral("the top-level widget must be a TForm"));
    // Set before the body is read: ReadChild refuses a control with the form's name, and
    // ReadConnection compares each receiver with it.
    form_.setObjectName(Attribute("name"));
    ReadWidgetBody(form_);
}

void TLayoutReader::ReadWidgetBody(QWidget& widget)
{
    while (xml_.readNextStartElement()) {
        if (xml_.name() == u"property")
            ReadProperty(widget);
        else if (xml_.name() == u"widget")
            ReadChild(widget);
        else
            Fail(QStringLiteral("<%1> is not supported in a widget").arg(xml_.name()));
    }
}

namespace {

// Returns null for a class it does not know, which ReadChild reports with the line. A new kind of
// control has to be added here before layouts can use it.
QWidget* CreateControl(QStringView className, QWidget& parent)
{
    if (className == u"TLabel")
        return new TLabel(&parent);
    if (className == u"TButton")
        return new TButton(&parent);
    if (className == u"TSpinEdit")
        return new TSpinEdit(&parent);
    if (className == u"TListBox")
        return new TListBox(&parent);
    return nullptr;
}

}  // namespace

void TLayoutReader::ReadChild(QWidget& parent)
{
    const QString className = Attribute("class");
    const QString name = Attribute("name");
    if (name.isEmpty())
        Fail(QStringLiteral("a %1 without a name").arg(className));
    if (controls_.contains(name) || name == form_.objectName())
        Fail(QStringLiteral("a second control named %1").arg(name));
    // The parent owns the control from here on, so a failure further down leaks nothing.
    QWidget* control = CreateControl(className, parent);
    if (control == nullptr)
        Fail(QStringLiteral("unknown control class %1").arg(className));
    control->setObjectName(name);
    controls_.insert(name, control);
    // Reads the control's properties and, through ReadChild again, the controls inside it. The
    // form is therefore handed a control only once its properties are set, and inner controls
    // before the one that holds them.
    ReadWidgetBody(*control);
    form_.BindField(name, *control);
}

void TLayoutReader::ReadProperty(QWidget& widget)
{
    const QString name = Attribute("name");
    if (!xml_.readNextStartElement())
        Fail(QStringLiteral("property %1 has no value").arg(name));
    const QVariant value = ReadValue();
    // This call does more than look for a second value. It also moves the reader from the value's
    // closing tag to that of the property; without it the loop in ReadWidgetBody would stop there
    // and drop the rest of the widget.
    if (xml_.readNextStartElement())
        Fail(QStringLiteral("property %1 has more than one value").arg(name));

    // Only the form's own geometry takes this way; a control's is set below like any other
    // property.
    if (&widget == &form_ && name == u"geometry") {
        form_.SetDesignedBounds(value.toRect());
        return;
    }
    // A property the class does not declare would silently become a
    // dynamic one.
    if (widget.metaObject()->indexOfProperty(name.toLatin1().constData()) < 0 ||
        !widget.setProperty(name.toLatin1().constData(), value))
        Fail(QStringLiteral("%1 has no property %2 of that type").arg(widget.objectName(), name));
}

QVariant TLayoutReader::ReadValue()
{
    // The name is a view into the reader, so it is compared before anything more is read.
    const auto type = xml_.name();
    if (type == u"string")
        return ReadText();
    if (type == u"number")
        return ReadNumber();
    if (type == u"bool")
        return ReadBool();
    if (type == u"rect")
        return ReadRect();
    if (type == u"font")
        return ReadFont();
    Fail(QStringLiteral("values of type <%1> are not supported").arg(type));
}

QRect TLayoutReader::ReadRect()
{
    // The parts may come in any order, because moveLeft and moveTop keep the size. With x 10 and
    // width 100, the right edge ends at 109 whichever is read first; setX would instead hold the
    // right edge and change the width. Parts left out stay 0.
    QRect rect;
    while (xml_.readNextStartElement()) {
        const auto part = xml_.name();
        if (part == u"x")
            rect.moveLeft(ReadNumber());
        else if (part == u"y")
            rect.moveTop(ReadNumber());
        else if (part == u"width")
            rect.setWidth(ReadNumber());
        else if (part == u"height")
            rect.setHeight(ReadNumber());
        else
            Fail(QStringLiteral("<%1> in a rect").arg(part));
    }
    return rect;
}

QFont TLayoutReader::ReadFont()
{
    detail::InstallFontSubstitutes();
    QFont font;
    while (xml_.readNextStartElement()) {
        const auto part = xml_.name();
        if (part == u"family") {
            font.setFamily(ReadText());
        } else if (part == u"pointsize") {
            // The original platform sizes fonts in whole pixels at 96 dpi
            // (8 points are 11 pixels); Qt's scaling takes it from there.
            font.setPixelSize(qRound(ReadNumber() * 96 / 72.0));
        } else if (part == u"bold") {
            font.setBold(ReadBool());
        } else if (part == u"italic") {
            font.setItalic(ReadBool());
        } else if (part == u"underline") {
            font.setUnderline(ReadBool());
        } else if (part == u"strikeout") {
            font.setStrikeOut(ReadBool());
        } else {
            Fail(QStringLiteral("<%1> in a font is not supported").arg(part));
        }
    }
    return font;
}

QWidget& TLayoutReader::Control(const QString& name) const
{
    QWidget* control = controls_.value(name);
    if (control == nullptr)
        Fail(QStringLiteral("no control named %1").arg(name));
    return *control;
}

void TLayoutReader::ReadTabStops()
{
    QWidget* previous = nullptr;
    while (xml_.readNextStartElement()) {
        if (xml_.name() != u"tabstop")
            Fail(QStringLiteral("<tabstop> expected"));
        // Finds only controls already read, and a name that is not among them fails.
        QWidget& control = Control(ReadText());
        if (previous == nullptr)
            control.setFocus();  // the first stop has the focus when the form opens
        else
            QWidget::setTabOrder(previous, &control);
        // Each stop is chained to the one before it: A, B, C gives the pairs A to B and B to C.
        previous = &control;
    }
}

void TLayoutReader::ReadConnection()
{
    QString sender, signal, receiver, slot;
    while (xml_.readNextStartElement()) {
        const auto part = xml_.name();
        if (part == u"sender")
            sender = ReadText();
        else if (part == u"signal")
            signal = ReadText();
        else if (part == u"receiver")
            receiver = ReadText();
        else if (part == u"slot")
            slot = ReadText();
        else
            xml_.skipCurrentElement();  // <hints>: where Designer draws the arrow
    }
    if (receiver != form_.objectName())
        Fail(QStringLiteral("handlers must belong to the form %1, not %2").arg(form_.objectName(), receiver));
    if (!slot.endsWith(u"()"))
        Fail(QStringLiteral("handler %1 must be written as Name()").arg(slot));
    // Takes off the "()", so "AddClick()" is looked up as "AddClick".
    const QString method = slot.chopped(2);
    TNotifyEvent handler = form_.FindMethod(method);
    if (!handler)
        Fail(QStringLiteral("the form has no published handler %1").arg(method));
    // Only a button's clicked() can be connected. An unknown sender fails inside Control, any
    // other kind of control at the check below.
    auto* button = qobject_cast<TButton*>(&Control(sender));
    if (button == nullptr || signal != u"clicked()")
        Fail(QStringLiteral("%1 has no event %2").arg(sender, signal));
    // A plain assignment: a second connection for the same button replaces the first handler.
    button->OnClick = std::move(handler);
}

// The reader lives for this one call and does not own the source. Failures leave as TLayoutError,
// its text starting with sourceName and the line, as in "main.ui:12: ...".
void TForm::ReadLayout(QIODevice& source, const QString& sourceName)
{
    TLayoutReader(*this, source, sourceName).Read();
}

}  // namespace forms
