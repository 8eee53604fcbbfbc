/* Resource numbers and version numbers, shared by the C++ code and the .rc
   script (which is why this header is plain C preprocessor only). */
#ifndef ZELVO_RESOURCE_IDS_H
#define ZELVO_RESOURCE_IDS_H

#define IDS_CAPTION 2
#define IDS_VERSION 3
#define IDS_OUT_OF_MEMORY 4
#define IDS_FLOATING_SELECTION 5
#define IDS_STILL_RGB 6
#define IDS_FEWER_COLORS 7
#define IDS_HELP_NOT_FOUND 8
#define IDS_HELP_NOT_OPENED 9
#define IDS_HOST_VERSION 16992
#define IDS_NEEDS_HOST_30 16997
#define IDS_INCOMPATIBLE_HOST 16998
#define IDS_NEEDS_HOST_30_AGAIN 16999

#define PIPL_RESOURCE_ID 17000

/* Controls of the dialogs. OK and Cancel are IDOK and IDCANCEL; both options
   pages give a value the same pair of ids, a scroll bar and an edit box. */
#define IDC_HELP_BUTTON 9 /* IDHELP */
#define IDC_HIGH_SHADING 1013 /* the shading radio buttons: 1013 + level */
#define IDC_MEDIUM_SHADING 1014
#define IDC_LOW_SHADING 1015
#define IDC_BASIC_PAGE 1016
#define IDC_ADVANCED_PAGE 1017
#define IDC_DEFAULTS 1018
#define IDC_EMPHASIS_LABEL 1019
#define IDC_COMPENSATION 1020
#define IDC_COLORS_BAR 1028
#define IDC_COLORS_EDIT 1029
#define IDC_INPUT_GAMMA_BAR 1030
#define IDC_INPUT_GAMMA_EDIT 1031
#define IDC_LUMA_UPPER_BAR 1032
#define IDC_LUMA_UPPER_EDIT 1033
#define IDC_EMPHASIS_BAR 1036
#define IDC_BLUE_UPPER_BAR 1037
#define IDC_BLUE_UPPER_EDIT 1038
#define IDC_RED_UPPER_BAR 1039
#define IDC_RED_UPPER_EDIT 1040
#define IDC_LUMA_LOWER_BAR 1041
#define IDC_LUMA_LOWER_EDIT 1042
#define IDC_BLUE_LOWER_BAR 1043
#define IDC_BLUE_LOWER_EDIT 1044
#define IDC_RED_LOWER_BAR 1045
#define IDC_RED_LOWER_EDIT 1046
#define IDC_DISPLAY_GAMMA_EDIT 1047
#define IDC_DISPLAY_GAMMA_BAR 1048
#define IDC_LIGHT_SET_POINT_BAR 1053
#define IDC_LIGHT_SET_POINT_EDIT 1054
#define IDC_RED_WEIGHT_BAR 1057
#define IDC_RED_WEIGHT_EDIT 1058
#define IDC_BLUE_WEIGHT_BAR 1059
#define IDC_BLUE_WEIGHT_EDIT 1060
#define IDC_DARK_SET_POINT_EDIT 1061
#define IDC_EMPHASIS_EDIT 1063
#define IDC_DARK_SET_POINT_BAR 1064
/* The About box's version line, filled from IDS_VERSION. */
#define IDC_ABOUT_VERSION 1032

#define ZELVO_VERSION_MAJOR 1
#define ZELVO_VERSION_MINOR 5
#define ZELVO_VERSION_PATCH 2
#define ZELVO_VERSION_BUILD 0
#define ZELVO_VERSION_TEXT "1, 5, 2, 0"
#define ZELVO_VERSION_SHORT "1.5.2"

#define ZELVO_MODULE_FILE "ZelvoColor.8bf"

#endif
