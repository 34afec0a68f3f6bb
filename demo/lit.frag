#version 120
// The texture under the scene's ambient light plus the light's diffuse colour.
uniform sampler2D diffuseMap;
uniform vec4 ambient;
uniform vec4 lightDiffuse;

varying vec2 uv;
varying float lambert;

void main() {
    vec3 texel = texture2D(diffuseMap, uv).rgb;
    gl_FragColor = vec4(texel * (ambient.rgb + lightDiffuse.rgb * lambert), 1.0);
}
