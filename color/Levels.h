// Constants of the 8-bit level scale shared by the conditioning, the palette
// transforms and the palette adjustment, which must agree to the bit. Written
// as the single-precision values they are, widened to double where used.
#pragma once

// The luma weights of R, G and B.
constexpr double lumaR = 0.299f, lumaG = 0.587f, lumaB = 0.114f;

// 1/255 as a float: a level 0–255 to the 0–1 scale.
constexpr double levelScale = 0.003921569f;
