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
#define IDS_HOST_VERSION 16992
#define IDS_NEEDS_HOST_30 16997
#define IDS_INCOMPATIBLE_HOST 16998
#define IDS_NEEDS_HOST_30_AGAIN 16999

#define PIPL_RESOURCE_ID 17000

#define ZELVO_VERSION_MAJOR 1
#define ZELVO_VERSION_MINOR 5
#define ZELVO_VERSION_PATCH 2
#define ZELVO_VERSION_BUILD 0
#define ZELVO_VERSION_TEXT "1, 5, 2, 0"
#define ZELVO_VERSION_SHORT "1.5.2"

#define ZELVO_MODULE_FILE "ZelvoColor.8bf"

#endif
