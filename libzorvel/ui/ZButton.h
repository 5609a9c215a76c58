// A push button drawn with the desktop's visual style in its default look, caption centred.
#pragma once

#include <string>

#include "libzorvel/ui/ZWidget.h"

class CZButton : public CZWidget
{
public:
    CZButton();
    ~CZButton() override;

    void Set_text(const char* text) { m_caption = text ? text : ""; }
    const std::string& Get_text() const { return m_caption; }
    void Draw(HDC dc, int x_origin, int y_origin) override;

private:
    std::string m_caption;
};
