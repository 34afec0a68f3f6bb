#version 120
// Turns the model about its vertical axis (once every 8 seconds, leaning
// forward a little) and lights each vertex with the Lambert term of the light.
uniform mat4 worldViewProj;
uniform vec4 lightPosition;  // object space; w is 0 for a directional light
uniform float angle;         // the turn: 2 pi every 8 seconds

varying vec2 uv;
varying float lambert;

void main() {
    float c = cos(angle), s = sin(angle);
    mat3 turn = mat3(c, 0.0, -s,  0.0, 1.0, 0.0,  s, 0.0, c);
    const float lean = 0.35;
    mat3 tilt = mat3(1.0, 0.0, 0.0,  0.0, cos(lean), sin(lean),  0.0, -sin(lean), cos(lean));
    mat3 spin = tilt * turn;
    vec3 position = spin * gl_Vertex.xyz;
    vec3 normal = normalize(spin * gl_Normal);
    vec3 toLight = normalize(lightPosition.xyz - position * lightPosition.w);
    lambert = max(dot(normal, toLight), 0.0);
    uv = gl_MultiTexCoord0.xy;
    gl_Position = worldViewProj * vec4(position, 1.0);
}
