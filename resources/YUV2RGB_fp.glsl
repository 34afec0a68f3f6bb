#version 120
// The texture holds a picture of W x H/2 pixels in 8-bit planes. Upper half,
// one row per picture row: the U of pixel pair j at column j, its V at column
// W/2 + j. Lower half: the luminance, one texel per pixel. Texels are read at
// their centres, so filtering never mixes samples.

uniform sampler2D planes;
uniform vec4 planeSize;  // texture width, height (texels)

void main()
{
    vec2 halves = floor(planeSize.xy * 0.5);
    vec2 pixel = clamp(floor(gl_TexCoord[0].st * vec2(planeSize.x, halves.y)), vec2(0.0),
                       vec2(planeSize.x - 1.0, halves.y - 1.0));
    float pair = floor(pixel.x * 0.5);
    vec2 texel = 1.0 / planeSize.xy;

    float y = texture2D(planes, (vec2(pixel.x, halves.y + pixel.y) + 0.5) * texel).r;
    float u = texture2D(planes, (vec2(pair, pixel.y) + 0.5) * texel).r;
    float v = texture2D(planes, (vec2(halves.x + pair, pixel.y) + 0.5) * texel).r;

    // Video-range samples (Y 16..235, chroma 16..240 around 128), in 8-bit units.
    y = y * 255.0 - 16.0;
    u = u * 255.0 - 128.0;
    v = v * 255.0 - 128.0;
    vec3 rgb = vec3(298.0 * y + 409.0 * v,
                    298.0 * y - 100.0 * u - 208.0 * v,
                    298.0 * y + 516.0 * u) / (256.0 * 255.0);
    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), 1.0);
}
