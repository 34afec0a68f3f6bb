#version 120
// Lights each vertex with the Lambert term of the light; the crate's node
// carries its turn.
uniform mat4 worldViewProj;
uniform vec4 lightPosition;  // object space; w is 0 for a directional light

varying vec2 uv;
varying float lambert;

void main() {
    vec3 position = gl_Vertex.xyz;
    vec3 toLight = normalize(lightPosition.xyz - position * lightPosition.w);
    lambert = max(dot(normalize(gl_Normal), toLight), 0.0);
    uv = gl_MultiTexCoord0.xy;
    gl_Position = worldViewProj * gl_Vertex;
}
