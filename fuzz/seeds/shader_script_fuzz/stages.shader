// every keyword the parser knows
textures/seed/flash
{
	cull disable
	nopicmip
	sort additive
	deformVertexes autosprite
	{
		clampmap textures/seed/flash.tga
		blendfunc add
		rgbGen wave inversesawtooth 0 1 0 30
		tcMod rotate 1554
		tcMod stretch sin 0.5 0.5 0 1
	}
	{
		animMap 10 textures/seed/a.tga textures/seed/b.tga textures/seed/c.tga
		blendFunc GL_DST_COLOR GL_ONE_MINUS_SRC_ALPHA
		alphaGen const 0.5
		tcMod scroll 0.1 -2
		tcMod turb 0 0.25 0 1
		tcMod transform 1 0 0 1 0.5 0.5
	}
}
textures/seed/skin
{
	surfaceparm nodraw
	/* block
	   comment */
	{ map $lightmap
	  rgbGen const ( 0.2 0.4 0.6 ) }
	{ map "textures/seed/quoted name.jpg"
	  blendFunc filter
	  alphaFunc GE128
	  depthWrite
	  depthFunc equal
	  tcGen environment
	  tcMod scale 2 2 }
}
