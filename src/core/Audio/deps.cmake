# Device names sort in the text layer's file-browser order.
set(AREA_LIBS platform_text)
