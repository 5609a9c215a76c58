// The skinned rich edit: its formatting rectangle and link mask, RTF going out in the
// callback's chunks and coming back with its formatting, appending, pictures, and the object
// callback's answers (paste yes, a real drop no), through the live control.
#include "UiControlsPanel.h"

namespace
{
class UIRichEditCtrlTest : public CControlsPanelTest
{
protected:
    std::string text() const
    {
        std::string t;
        m_panel->m_rich.GetWindowTextA(t);
        return t;
    }
    // The format that the control shows at a caret position (of the character before it).
    SUiTestCharFormat format_at(int position) const
    {
        SUiTestCharFormat format;
        EXPECT_TRUE(Ui_test_rich_char_format(m_panel->m_rich.m_hWnd, position, &format)) << position;
        return format;
    }
};

// Collects what a stream hands out, in the chunks it comes in.
std::vector<LONG> s_chunks;
// The stream's callback. The cookie carries the address of the string that collects the bytes.
// Reporting the full count as done and returning 0 tells the control to go on with the next chunk.
DWORD collect(DWORD_PTR cookie, BYTE* buffer, LONG count, LONG* done)
{
    s_chunks.push_back(count);
    reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<char*>(buffer), static_cast<size_t>(count));
    *done = count;
    return 0;
}
}

TEST_F(UIRichEditCtrlTest, AttachShrinksTheFormattingRectAndAsksForLinks)
{
    CUIRichEditCtrl& rich = m_panel->m_rich;
    EXPECT_TRUE(rich.GetEventMask() & ENM_LINK);
    CRect format;
    rich.GetRect(format);
    CRect client;
    rich.GetClientRect(client);
    // The bounds are loose because the exact margins are not the point: the text area starts at
    // least one pixel in and ends before the client's right edge.
    EXPECT_GE(format.left, 1);
    EXPECT_LT(format.right, client.right);
    CRgn reserved;
    // An empty region is created first, so that the call has an existing region to fill.
    reserved.CreateRectRgn(0, 0, 0, 0);
    rich.GetReservedScreenRgn(&reserved);
    CRect window, box;
    rich.GetWindowRect(window);
    reserved.GetRgnBox(box);
    // The reserved region covers the entire control and is given in screen coordinates, as
    // GetWindowRect is.
    EXPECT_EQ(box, window);
    // The dialog leaves the rich edit to paint itself after the picture.
    m_panel->Compose();
    EXPECT_NE(std::find(m_panel->m_not_drawn.begin(), m_panel->m_not_drawn.end(), &rich), m_panel->m_not_drawn.end());
}

TEST_F(UIRichEditCtrlTest, RtfRoundTripKeepsTextFormattingAndUnicode)
{
    CUIRichEditCtrl& rich = m_panel->m_rich;
    rich.SetRTF("{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}{\\colortbl ;\\red255\\green0\\blue0;}"
                "plain {\\b bold} {\\i\\cf1 red italic}\\par second \\u8364? {\\*\\unknown skipped} \\'e9}");
    EXPECT_EQ(text(), "plain bold red italic\r\nsecond \xE2\x82\xAC  \xC3\xA9");
    const std::string rtf = rich.GetRTF();
    EXPECT_EQ(rtf.compare(0, 6, "{\\rtf1"), 0);
    EXPECT_NE(rtf.find("\\b"), std::string::npos);
    EXPECT_NE(rtf.find("\\red255\\green0\\blue0"), std::string::npos);
    EXPECT_NE(rtf.find("\\u8364?"), std::string::npos);
    EXPECT_EQ(rtf.find("skipped"), std::string::npos);

    // The control now reads its own output, so whatever the writer loses or changes shows up in
    // the checks below.
    rich.SetRTF(rtf);
    EXPECT_EQ(text(), "plain bold red italic\r\nsecond \xE2\x82\xAC  \xC3\xA9");
    // Position 8 follows the "o" of "bold", and position 14 below follows the last letter of
    // "red": the format belongs to the character before the caret.
    EXPECT_TRUE(format_at(8).bold);  // inside "bold"
    const SUiTestCharFormat red_italic = format_at(14);
    EXPECT_TRUE(red_italic.italic);
    EXPECT_EQ(red_italic.colour, RGB(255, 0, 0));

    rich.SetRTF("not rtf at all");
    EXPECT_EQ(text(), "not rtf at all") << "text without the RTF header goes in as text";
}

TEST_F(UIRichEditCtrlTest, StreamOutHandsEveryByteInChunksOf4096)
{
    CUIRichEditCtrl& rich = m_panel->m_rich;
    // The 9000 letters alone exceed two chunks of 4096, or 8192 bytes, so at least a third chunk
    // has to follow with the rest.
    rich.SetWindowTextA(std::string(9000, 'a').c_str());
    std::string out;
    // The list is shared at namespace scope and has to be emptied before a stream is counted.
    s_chunks.clear();
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&out), 0, &collect};
    const long streamed = rich.StreamOut(SF_RTF, stream);
    ASSERT_GE(s_chunks.size(), 3u);
    EXPECT_EQ(s_chunks[0], 4096);
    EXPECT_EQ(s_chunks[1], 4096);
    EXPECT_EQ(static_cast<size_t>(streamed), out.size());
    EXPECT_EQ(out, rich.GetRTF()) << "GetRTF appends exactly the bytes of each chunk";
    EXPECT_NE(out.find(std::string(4096, 'a')), std::string::npos);
}

TEST_F(UIRichEditCtrlTest, AppendingGoesToTheEndWhereverTheCaretWas)
{
    CUIRichEditCtrl& rich = m_panel->m_rich;
    rich.SetWindowTextA("start");
    // The first two letters are selected on purpose: an append that replaced the selection would
    // destroy them.
    rich.SetSel(0, 2);
    rich.AppendText(" more");
    rich.SetSel(0, 0);
    rich.AppendRTF("{\\rtf1 {\\b !}}");
    EXPECT_EQ(text(), "start more!");
    // The text has 11 characters, so position 11 reads the format of the final "!", the one that
    // was added in bold.
    EXPECT_TRUE(format_at(11).bold);
}

TEST_F(UIRichEditCtrlTest, InsertedBitmapIsACopyThatStreamsAsAPicture)
{
    CUIRichEditCtrl& rich = m_panel->m_rich;
    CTestSurface surface(6, 4, RGB(0, 255, 0));
    CBitmap* bitmap = surface.Dc()->GetCurrentBitmap();
    rich.SetWindowTextA("ab");
    rich.SetSel(1, 1);
    rich.InsertBitmap(bitmap);
    // Painting the source red after the insertion separates a copy from a reference. The picture
    // read back at the end must still be green.
    surface.Dc()->FillSolidRect(0, 0, 6, 4, RGB(255, 0, 0));  // the control keeps its own copy
    const std::string rtf = rich.GetRTF();
    EXPECT_NE(rtf.find("\\pict\\pngblip\\picw6\\pich4"), std::string::npos);

    rich.SetWindowTextA("");
    rich.SetRTF(rtf);
    // The caret was between "a" and "b" at the insertion, so the picture is the second character
    // and position 2 comes right after it.
    const SUiTestImage picture = format_at(2).picture;
    ASSERT_FALSE(picture.Empty());
    EXPECT_EQ(picture.width, 6);
    EXPECT_EQ(picture.height, 4);
    EXPECT_EQ(picture.Pixel(1, 1), RGB(0, 255, 0));
}

TEST_F(UIRichEditCtrlTest, PasteIsAcceptedAndARealDropRefused)
{
    CUIRichEditCtrl& rich = m_panel->m_rich;
    // RECO_DROP appears twice because the flag matters: with FALSE it is only a question and is
    // accepted, with TRUE the drop would really happen and is refused.
    struct
    {
        DWORD operation;
        BOOL really;
        bool accepted;
    } cases[] = {{RECO_PASTE, TRUE, true}, {RECO_DROP, FALSE, true}, {RECO_DROP, TRUE, false}, {RECO_DRAG, TRUE, true}};
    for (const auto& c : cases)
        EXPECT_EQ(SUCCEEDED(rich.QueryAcceptData(nullptr, nullptr, c.operation, c.really, nullptr)), c.accepted) << c.operation;
    void* self = nullptr;
    EXPECT_EQ(rich.QueryInterface(IID_IRichEditOleCallback, &self), S_OK);
    EXPECT_EQ(self, static_cast<IRichEditOleCallback*>(&rich));
    EXPECT_EQ(rich.QueryInterface(IID_IStream, &self), E_NOINTERFACE);
    // A failed QueryInterface has to clear the pointer, which still held the interface from the
    // successful call before.
    EXPECT_EQ(self, nullptr);

    // Through the live control: the clipboard's text is pasted; a drop leaves the text alone.
    rich.SetWindowTextA("x");
    rich.SetSel(1, 1);
    Ui_test_set_clipboard_text("pasted");
    Ui_test_paste(rich.m_hWnd);
    EXPECT_EQ(text(), "xpasted");
    // The refusal has to reach the caller of the drop as well as leave the text unchanged.
    EXPECT_FALSE(Ui_test_drop_text(rich.m_hWnd, POINT{5, 5}, "dropped"));
    EXPECT_EQ(text(), "xpasted");
}
