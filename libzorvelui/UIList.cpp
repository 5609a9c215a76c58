/*
 * Gives the list view no background colour and an empty image list once its window is attached.
 */
#include "libzorvelui/UIList.h"

CUIList::CUIList() = default;
CUIList::~CUIList() = default;

void CUIList::PreSubclassWindow()
{
    CListCtrl::PreSubclassWindow();
    SetBkColor(CLR_NONE);
    SetExtendedStyle(GetExtendedStyle() | LVS_EX_REGIONAL);
    SetImageList(&m_image_list, LVSIL_NORMAL);
}
