// Qt's Windows platform asks Direct3D 9 for the primary graphics adapter
// the first time it makes a top-level window: where the default adapter is
// an AMD one beside another (a Qt bug with OpenGL on such laptops), it
// moves a window that lies off the primary screen onto it. This Qt has no
// OpenGL, every window here is drawn by the processor, and the window's
// designed place is on the primary screen, so the answer changes nothing.
// The question alone does cost: under Wine it starts Wine's Direct3D,
// which makes an OpenGL context, before the window can be made.
//
// Defined here, in an object linked into the executable itself, the call
// is taken before the import library's: Qt gets "no Direct3D 9" at once,
// as on a system without it, and d3d9.dll is not loaded at all.

#include <windows.h>

struct IDirect3D9;

extern "C" IDirect3D9* WINAPI Direct3DCreate9(UINT /*sdkVersion*/)
{
    return nullptr;
}
